#pragma once
// Where the SDK's callbacks send their events. Per-device events go to the page that attached the
// device (recorded by connect_device, kept for the life of the process); notifications go to the
// application's page once start-up has set it. Any thread; routeMutex_ is held while a per-device
// event is posted, and posting never waits for the page.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "bridge/event_outbox.hpp"

namespace ostrelle::shell {

class EventRoutes {
public:
    static EventRoutes& instance();

    // Set once; a later call keeps the first page.
    void setApplicationPage(std::shared_ptr<EventOutbox> page);
    // Records (or replaces) the page that receives the device's events.
    void recordDevice(const std::string& deviceId, std::shared_ptr<EventOutbox> page);
    // Forgets every page, so nothing is posted to an outbox whose window is gone.
    void clear();

    void emitForApplication(std::string_view event, std::string_view payloadJson);
    void emitForDevice(const std::string& deviceId, std::string_view event, std::string_view payloadJson);

private:
    std::mutex routeMutex_;
    std::shared_ptr<EventOutbox> applicationPage_;                     // guarded by routeMutex_
    std::map<std::string, std::shared_ptr<EventOutbox>> devicePages_;  // guarded by routeMutex_
};

}  // namespace ostrelle::shell
