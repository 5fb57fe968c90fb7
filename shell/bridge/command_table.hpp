#pragma once
// The page's commands by name. A request is the JSON text {"cmd": <name>, "args": <object>}; its
// command runs on the calling thread (the GTK thread) and answers with the JSON text of its result
// or an error text. Unknown names, malformed requests and exceptions from a command are refusals.
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bridge/command_reply.hpp"

namespace ostrelle::shell {

// Thrown by a command to refuse the call with exactly this text.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A command: the call's argument object in, its result out (null for none).
using Command = std::function<nlohmann::json(const nlohmann::json& args)>;

class CommandTable {
public:
    // A name registered twice is a programming error: std::logic_error.
    void add(const std::string& name, Command command);
    bool has(const std::string& name) const { return commands_.count(name) != 0; }

    // Runs the request's command and answers `reply`, always exactly once.
    void dispatch(std::string_view requestText, std::unique_ptr<ReplySink> reply) const;

private:
    std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace ostrelle::shell
