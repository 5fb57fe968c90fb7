#pragma once
// Answers the page's calls: finds the command by name, runs its body (on the calling thread, on the
// pool for the slow ones, on the device worker for the device commands) and answers the call exactly
// once, with the JSON text of the result or with an error text. An exception in a body becomes the
// call's rejection.
//
// Threads: dispatch and dispatchRequest are called on the GTK thread and return without waiting for a
// pool or device command; those answer from their worker, later-answering ones from wherever their work
// ends (the runtime's responder carries every answer to the GTK thread). The device worker runs one
// command at a time in the order dispatched. The destructor stops the device worker (queued device
// commands are dropped, and so rejected; the running one ends first), then waits for the pool's running
// commands. The dispatcher takes no lock of its own; the workers' locks are never held while a body runs.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/command_context.hpp"
#include "commands/command_responder.hpp"
#include "commands/command_table.hpp"
#include "commands/serial_worker.hpp"
#include "commands/task_pool.hpp"

namespace ostrelle::shell {

class CommandDispatcher {
public:
    // Throws std::invalid_argument when the context lacks a member. The device worker is shared with
    // whoever must end it first: the app stops it when its window closes, before the headsets' clean-up.
    explicit CommandDispatcher(CommandContext context, CommandTable table = makeShellCommandTable(),
                               std::shared_ptr<SerialWorker> deviceWorker = std::make_shared<SerialWorker>());
    ~CommandDispatcher();
    CommandDispatcher(const CommandDispatcher&) = delete;
    CommandDispatcher& operator=(const CommandDispatcher&) = delete;

    // One call with its argument object. "Command <name> not found" for a name the table lacks.
    void dispatch(const std::string& command, const nlohmann::json& args, const Caller& caller,
                  std::unique_ptr<CommandResponder> responder);

    // One call as the page posts it: the JSON text {"cmd": name, "args": object}. The text is read with
    // a bound on nesting, so no value too deep to be written back out ever reaches a command; a text
    // that is not such a request is answered "Malformed request: <reason>".
    void dispatchRequest(std::string_view requestText, const Caller& caller,
                         std::unique_ptr<CommandResponder> responder);

private:
    void run(const Command& command, const std::string& name, const nlohmann::json& args, const Caller& caller,
             const std::shared_ptr<ReplyOnce>& reply) const;

    CommandContext context_;
    CommandTable table_;
    std::shared_ptr<SerialWorker> deviceWorker_;  // stopped by the destructor: its tasks use the members above
    TaskPool pool_;                               // last, so it is destroyed first: its tasks use the members above
};

}  // namespace ostrelle::shell
