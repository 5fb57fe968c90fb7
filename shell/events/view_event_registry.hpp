#pragma once
// Which page a device's events go to: connect_device names its calling view, and the view's outbox
// becomes the device's route (EventRoutes). Views are added on the GTK thread before any command runs;
// recordViewFor runs on the device worker (connect_device), which only reads the views.
#include <map>
#include <memory>
#include <string>

#include "bridge/event_outbox.hpp"
#include "commands/device_event_registry.hpp"

namespace ostrelle::shell {

class ViewEventRegistry final : public DeviceEventRegistry {
public:
    void addView(std::string viewId, std::shared_ptr<EventOutbox> page);
    // A view nobody added receives nothing.
    void recordViewFor(const std::string& deviceId, const std::string& viewId) override;

private:
    std::map<std::string, std::shared_ptr<EventOutbox>, std::less<>> views_;
};

}  // namespace ostrelle::shell
