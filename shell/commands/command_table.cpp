/*
 * Builds the map from name to command by letting the command groups add their entries, then
 * answers lookups from it. Both ways of adding end in insert(), which guards against duplicates.
 */
#include "commands/command_table.hpp"

#include <stdexcept>

namespace ostrelle::shell {

void CommandTable::add(std::string name, CommandBody body, CommandThread thread) {
    insert(std::move(name), Command{std::move(body), thread, {}});
}

void CommandTable::addLater(std::string name, LaterCommandBody body) {
    insert(std::move(name), Command{{}, CommandThread::Caller, std::move(body)});
}

void CommandTable::insert(std::string name, Command command) {
    // emplace would silently keep the first entry for a repeated name, so the clash is checked
    // beforehand.
    if (commands_.contains(name)) throw std::logic_error("Command " + name + " is registered twice");
    commands_.emplace(std::move(name), std::move(command));
}

const Command* CommandTable::find(std::string_view name) const {
    const auto found = commands_.find(name);
    return found == commands_.end() ? nullptr : &found->second;
}

// Names come out in the map's sorted order, not in the order they were added.
std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> all;
    for (const auto& [name, command] : commands_) all.push_back(name);
    return all;
}

CommandTable makeShellCommandTable() {
    CommandTable table;
    addAppCommands(table);
    addBluetoothPermissionCommands(table);
    addConfigCommands(table);
    addDeviceCommands(table);
    addLoggerCommands(table);
    addUpdaterCommands(table);
    addWindowCommands(table);
    return table;
}

}  // namespace ostrelle::shell
