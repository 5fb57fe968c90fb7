/*
 * Puts a permission decision in front of each platform operation. Registration refuses a key the
 * page is not granted, and the wrapper stored in the table decides again for the caller of each
 * call, so a body runs only after both checks. The groups register first and the unprovided
 * operations last, because that last step fills the granted keys still free.
 */
#include "services/service_commands.hpp"

#include <stdexcept>

#include "commands/command_error.hpp"
#include "services/operation_access.hpp"
#include "services/permission_table.hpp"

namespace ostrelle::shell {
namespace {

void requireGranted(const std::string& key) {
    if (!isGrantedOperation(key)) throw std::logic_error("Service command " + key + " is not granted to the page");
}

void decide(const std::string& key, const Caller& caller) {
    if (const auto refusal = operationRefusal(key, caller)) throw CommandError(*refusal);
}

}  // namespace

void addServiceCommand(CommandTable& table, const std::string& key, CommandBody body, CommandThread thread) {
    requireGranted(key);
    table.add(
        key,
        [key, body = std::move(body)](const CommandInvocation& call) {
            // Must stay before the body: it throws on a refusal, so a refused call has no effect.
            decide(key, call.caller);
            return body(call);
        },
        thread);
}

void addLaterServiceCommand(CommandTable& table, const std::string& key, LaterCommandBody body) {
    requireGranted(key);
    table.addLater(key, [key, body = std::move(body)](const CommandInvocation& call, LaterReply reply) {
        decide(key, call.caller);
        body(call, std::move(reply));
    });
}

void addUnprovidedServiceOperations(CommandTable& table) {
    for (const AllowedOperation& operation : allowedOperations()) {
        const std::string key(operation.key);
        // A key that a group has added keeps its working body; without this skip it would be
        // registered twice.
        if (table.find(key) != nullptr) continue;
        addServiceCommand(table, key, [key](const CommandInvocation&) -> nlohmann::ordered_json {
            throw CommandError(key + " is not provided by Ostrelle on Linux");
        });
    }
}

void addPlatformServiceCommands(CommandTable& table, const std::shared_ptr<const PlatformServices>& services) {
    addPathCommands(table, services);
    addFileSystemCommands(table, services);
    addDialogCommands(table, services);
    addOpenerCommands(table, services);
    addProcessCommands(table, services);
    addUnprovidedServiceOperations(table);
}

}  // namespace ostrelle::shell
