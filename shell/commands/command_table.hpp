#pragma once
// The page's commands by name. Each group file (app, Bluetooth permission, config, device, logger,
// updater, window) adds its own; a name added twice is a programming error found at start-up.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/argument_reader.hpp"
#include "commands/command_context.hpp"
#include "commands/command_responder.hpp"

namespace ostrelle::shell {

// Who made a call: the label of its web view ("main") and the origin of the page it showed then
// ("ostrelle://localhost" for the app's own page).
struct Caller {
    std::string viewId;
    std::string origin;
};

// One call as a body sees it. A body reads all its arguments first, in the order its table lists
// them, and only then acts; it fails by throwing CommandError.
struct CommandInvocation {
    const CommandContext& context;
    const ArgumentReader& args;
    const Caller& caller;
};

// The result as JSON; null for a command that answers nothing. Objects keep the order the body built.
using CommandBody = std::function<nlohmann::ordered_json(const CommandInvocation&)>;

// A body that answers through the reply, now or later; it runs on the caller's thread and reads its
// arguments before it returns (the invocation does not outlive the call into the body). Throwing
// before it has answered rejects the call like a body's CommandError.
using LaterCommandBody = std::function<void(const CommandInvocation&, LaterReply)>;

enum class CommandThread {
    Caller,  // runs to its end inside the dispatch, on the GTK thread
    Pool,    // runs on a pool worker and answers from there; later calls are not held up by it
    Device,  // runs on the device worker, after every device command sent before it, and answers from there
};

struct Command {
    CommandBody body;
    CommandThread thread = CommandThread::Caller;
    LaterCommandBody later;  // set instead of body for a command that answers later
};

class CommandTable {
public:
    // Throws std::logic_error when the name is taken.
    void add(std::string name, CommandBody body, CommandThread thread = CommandThread::Caller);
    void addLater(std::string name, LaterCommandBody body);
    // Exact, case-sensitive; null when the table has no such command.
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    void insert(std::string name, Command command);

    std::map<std::string, Command, std::less<>> commands_;
};

void addAppCommands(CommandTable& table);      // greet, get_version, get_release_info
void addConfigCommands(CommandTable& table);   // get_config, set_config, remove_config, clear_config, get_all_config
void addDeviceCommands(CommandTable& table);   // device list, attachment, recording and characteristics (device worker)
void addLoggerCommands(CommandTable& table);   // get_log_level, set_log_level
void addUpdaterCommands(CommandTable& table);  // check_for_updates
void addWindowCommands(CommandTable& table);   // set_window_title_with_version
// get_bluetooth_permission_status, request_bluetooth_permission (device worker), open_bluetooth_settings (pool)
void addBluetoothPermissionCommands(CommandTable& table);

// Every command of the shell.
CommandTable makeShellCommandTable();

}  // namespace ostrelle::shell
