#pragma once
// The platform services as commands of the page, named "<service>|<operation>" (ui/src/bridge/PROTOCOL.md,
// "Platform services"). Every one is decided first: an operation the page's permissions do not grant
// cannot be registered, and a call from another window or from a page of another origin is refused
// before the operation runs. The program's own commands are not wrapped and never decided.
#include <memory>
#include <string>

#include "commands/command_table.hpp"
#include "services/platform_services.hpp"

namespace ostrelle::shell {

// Adds one decided operation. Throws std::logic_error when the key is not granted.
void addServiceCommand(CommandTable& table, const std::string& key, CommandBody body,
                       CommandThread thread = CommandThread::Caller);
void addLaterServiceCommand(CommandTable& table, const std::string& key, LaterCommandBody body);

// The groups, each in its own file.
void addPathCommands(CommandTable& table, std::shared_ptr<const PlatformServices> services);
void addFileSystemCommands(CommandTable& table, std::shared_ptr<const PlatformServices> services);
void addDialogCommands(CommandTable& table, std::shared_ptr<const PlatformServices> services);
void addOpenerCommands(CommandTable& table, std::shared_ptr<const PlatformServices> services);
void addProcessCommands(CommandTable& table, std::shared_ptr<const PlatformServices> services);

// Every granted operation the table does not have yet: decided like the others, then failing with
// "<key> is not provided by Ostrelle on Linux". Add it after every group that provides operations.
void addUnprovidedServiceOperations(CommandTable& table);

// The groups above, then the unprovided operations.
void addPlatformServiceCommands(CommandTable& table, const std::shared_ptr<const PlatformServices>& services);

}  // namespace ostrelle::shell
