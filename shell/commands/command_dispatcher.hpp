#pragma once
// Answers the page's calls: finds the command by name, runs its body (on the calling thread, or on the
// pool for the slow ones) and answers the call exactly once, with the JSON text of the result or with
// an error text. An exception in a body becomes the call's rejection.
//
// Threads: dispatch and dispatchRequest are called on the GTK thread; pool commands answer from a
// worker, later-answering ones from wherever their work ends. The destructor waits for the pool's
// running commands.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_context.hpp"
#include "commands/command_responder.hpp"
#include "commands/command_table.hpp"
#include "commands/task_pool.hpp"

namespace ostrelle::shell {

class CommandDispatcher {
public:
    // Throws std::invalid_argument when the context lacks a member.
    explicit CommandDispatcher(CommandContext context, CommandTable table = makeShellCommandTable());

    // One call with its argument object. "Command <name> not found" for a name the table lacks.
    void dispatch(const std::string& command, const nlohmann::json& args, const Caller& caller,
                  std::unique_ptr<CommandResponder> responder);

    // One call as the page posts it: the JSON text {"cmd": name, "args": object}. The text is read with
    // a bound on nesting, so no value too deep to be written back out ever reaches a command; a text
    // that is not such a request is answered "Malformed request: <reason>".
    void dispatchRequest(std::string_view requestText, const Caller& caller,
                         std::unique_ptr<CommandResponder> responder);

private:
    void run(const Command& command, const std::string& name, const nlohmann::json& args,
             const Caller& caller, const std::shared_ptr<ReplyOnce>& reply) const;

    CommandContext context_;
    CommandTable table_;
    TaskPool pool_;  // last, so it is destroyed first: its tasks use the members above
};

}  // namespace ostrelle::shell
