/*
 * Takes a call from request text to answer: the text is parsed, the name looked up, and run()
 * executes the body at once or from a queued task, as the table entry says. Inside dispatch a
 * shared ReplyOnce carries refusals, results and dropped tasks alike. Queued tasks keep a pointer
 * to this dispatcher and one into its table, so teardown has to end them before either goes.
 */
#include "commands/command_dispatcher.hpp"

#include <stdexcept>

#include "commands/argument_reader.hpp"
#include "commands/command_error.hpp"
#include "files/settings_file.hpp"

namespace ostrelle::shell {

namespace {

constexpr int kPoolThreads = 4;

void requireComplete(const CommandContext& context) {
    if (!context.config || !context.deviceApi || !context.loggerApi || !context.windows || !context.deviceEvents) {
        throw std::invalid_argument("CommandDispatcher: every state and service of the context must be set");
    }
}

}  // namespace

// The comma expression checks the context before moving from it; as context_ is the first member,
// a refusal comes before the pool is built.
CommandDispatcher::CommandDispatcher(CommandContext context, CommandTable table,
                                     std::shared_ptr<SerialWorker> deviceWorker)
    : context_((requireComplete(context), std::move(context))),
      table_(std::move(table)),
      deviceWorker_(std::move(deviceWorker)),
      pool_(kPoolThreads) {
    if (!deviceWorker_) throw std::invalid_argument("CommandDispatcher: the device worker must be set");
}

// The worker is shared, so merely dropping this share could leave it running tasks that use
// context_ and table_.
CommandDispatcher::~CommandDispatcher() { deviceWorker_->stop(); }

void CommandDispatcher::dispatch(const std::string& command, const nlohmann::json& args, const Caller& caller,
                                 std::unique_ptr<CommandResponder> responder) {
    auto reply = std::make_shared<ReplyOnce>(command, std::move(responder));
    // The pointer stays valid in queued tasks: map entries do not move, and nothing is added to
    // table_ after construction.
    const Command* found = table_.find(command);
    if (found == nullptr) {
        reply->reject("Command " + command + " not found");
        return;
    }
    if (!args.is_object()) {
        reply->reject("Malformed request: args is not an object");
        return;
    }
    if (found->thread == CommandThread::Pool) {
        // Captured by value, since args and caller may be gone once dispatch has returned.
        pool_.submit([this, found, command, args, caller, reply] { run(*found, command, args, caller, reply); });
        return;
    }
    if (found->thread == CommandThread::Device) {
        // Once the worker has stopped the task is dropped, and its ReplyOnce rejects the call.
        deviceWorker_->submit(
            [this, found, command, args, caller, reply] { run(*found, command, args, caller, reply); });
        return;
    }
    run(*found, command, args, caller, reply);
}

void CommandDispatcher::dispatchRequest(std::string_view requestText, const Caller& caller,
                                        std::unique_ptr<CommandResponder> responder) {
    nlohmann::json request;
    try {
        request = parseSettingsJson(requestText);
    } catch (const nlohmann::json::exception& error) {
        responder->reject("Malformed request: " + std::string(error.what()));
        return;
    }
    const auto name = request.is_object() ? request.find("cmd") : request.end();
    // The order of the tests keeps end() from being dereferenced: [1] fails the first, {} the
    // second, {"cmd": 5} the third.
    if (!request.is_object() || name == request.end() || !name->is_string()) {
        responder->reject("Malformed request: no command name");
        return;
    }
    const auto args = request.find("args");
    // A missing args counts as {}, but "args": null is present, so dispatch refuses it.
    dispatch(name->get<std::string>(), args == request.end() ? nlohmann::json::object() : *args, caller,
             std::move(responder));
}

void CommandDispatcher::run(const Command& command, const std::string& name, const nlohmann::json& args,
                            const Caller& caller, const std::shared_ptr<ReplyOnce>& reply) const {
    // CommandError is itself a std::exception, so its handler must come first or its text would
    // gain the "failed: " prefix.
    try {
        const ArgumentReader reader(name, args);
        const CommandInvocation invocation{context_, reader, caller};
        if (command.later) {
            command.later(invocation, LaterReply(reply));
            return;
        }
        reply->resolve(resultText(command.body(invocation)));
    } catch (const CommandError& error) {
        reply->reject(error.what());
    } catch (const std::exception& error) {
        reply->reject("Command " + name + " failed: " + error.what());
    } catch (...) {
        reply->reject("Command " + name + " failed");
    }
}

}  // namespace ostrelle::shell
