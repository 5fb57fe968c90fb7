/*
 * Finds and runs page commands by name and turns the outcome into an answer on a CommandReply.
 * dispatch checks the request's shape, then its args, then the name, and runs the command last, so
 * a refused request has changed nothing.
 */
#include "bridge/command_table.hpp"

#include "bridge/js_text.hpp"

namespace ostrelle::shell {

void CommandTable::add(const std::string& name, Command command) {
    if (!commands_.emplace(name, std::move(command)).second) {
        throw std::logic_error("Command " + name + " registered twice");
    }
}

void CommandTable::dispatch(std::string_view requestText, std::unique_ptr<ReplySink> sink) const {
    // With exceptions off, bad JSON gives a discarded value, which is no object and so fails the
    // next check.
    const auto request = nlohmann::json::parse(requestText, nullptr, false);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        CommandReply("(unknown)", std::move(sink)).reject("Malformed request: expected {\"cmd\": <name>, \"args\": <object>}");
        return;
    }
    CommandReply reply(request["cmd"].get<std::string>(), std::move(sink));
    // A missing args key counts as {}, but an explicit null is kept and refused below.
    const auto args = request.value("args", nlohmann::json::object());
    if (!args.is_object()) {
        reply.reject("Malformed request: the args of " + reply.command() + " are not an object");
        return;
    }
    const auto found = commands_.find(reply.command());
    if (found == commands_.end()) {
        reply.reject("Command " + reply.command() + " not found");
        return;
    }
    try {
        reply.resolve(jsonText(found->second(args)));
    } catch (const CommandError& error) {
        // Must stay ahead of the std::exception handler, which would put "Command ... failed: "
        // before the text.
        reply.reject(error.what());
    } catch (const std::exception& error) {
        reply.reject("Command " + reply.command() + " failed: " + error.what());
    } catch (...) {
        reply.reject("Command " + reply.command() + " failed");
    }
}

}  // namespace ostrelle::shell
