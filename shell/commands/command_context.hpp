#pragma once
// What the command bodies work with besides their arguments: the managed states and the services the
// runtime provides. Every member must be set; the dispatcher refuses a context that lacks one.
#include <memory>

#include "commands/device_api_state.hpp"
#include "commands/device_event_registry.hpp"
#include "commands/logger_api_state.hpp"
#include "commands/updater.hpp"
#include "commands/window_service.hpp"
#include "config_store/config_holder.hpp"

namespace ostrelle::shell {

struct CommandContext {
    std::shared_ptr<ConfigHolder> config;
    std::shared_ptr<DeviceApiState> deviceApi;
    std::shared_ptr<LoggerApiState> loggerApi;
    std::shared_ptr<WindowService> windows;
    std::shared_ptr<DeviceEventRegistry> deviceEvents;
    UpdaterSource updaterSource;
};

}  // namespace ostrelle::shell
