// The five commands of the native key/value store ("user_config.json").
#include <optional>

#include "commands/command_error.hpp"
#include "commands/command_table.hpp"

namespace ostrelle::shell {

namespace {

// Runs the operation under the store's lock. Failures the operation reports come back as its
// result and are thrown here, outside the lock: only an unexpected exception marks the holder failed.
template <typename Operation>
void withStore(const CommandInvocation& call, Operation&& operation) {
    if (!call.context.config->withStore(std::forward<Operation>(operation))) {
        throw CommandError(std::string(ConfigHolder::kLockRefused));
    }
}

void throwIfFailed(const ConfigError& error) {
    if (error) throw CommandError(*error);
}

}  // namespace

void addConfigCommands(CommandTable& table) {
    table.add("get_config", [](const CommandInvocation& call) {
        const std::string key = call.args.text("key");
        nlohmann::json value;
        withStore(call, [&](ConfigManager& store) { value = store.get(key); });
        return nlohmann::ordered_json(value);
    });
    table.add("set_config", [](const CommandInvocation& call) -> nlohmann::ordered_json {
        const std::string key = call.args.text("key");
        nlohmann::json value = call.args.value("value");
        ConfigError error;
        withStore(call, [&](ConfigManager& store) { error = store.set(key, std::move(value)); });
        throwIfFailed(error);
        return nullptr;
    });
    table.add("remove_config", [](const CommandInvocation& call) -> nlohmann::ordered_json {
        const std::string key = call.args.text("key");
        RemoveResult result;
        withStore(call, [&](ConfigManager& store) { result = store.remove(key); });
        throwIfFailed(result.error);
        return result.removed;
    });
    table.add("clear_config", [](const CommandInvocation& call) -> nlohmann::ordered_json {
        ConfigError error;
        withStore(call, [&](ConfigManager& store) { error = store.clear(); });
        throwIfFailed(error);
        return nullptr;
    });
    table.add("get_all_config", [](const CommandInvocation& call) {
        nlohmann::json all;
        withStore(call, [&](ConfigManager& store) { all = store.all(); });
        return nlohmann::ordered_json(all);
    });
}

}  // namespace ostrelle::shell
