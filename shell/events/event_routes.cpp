/*
 * Maps device ids, and the application as a whole, to the outbox that gets their events; one mutex
 * guards both, and an event with no recorded page is dropped.
 */
#include "events/event_routes.hpp"

namespace ostrelle::shell {

EventRoutes& EventRoutes::instance() {
    static EventRoutes routes;
    return routes;
}

void EventRoutes::setApplicationPage(std::shared_ptr<EventOutbox> page) {
    std::lock_guard lock(routeMutex_);
    if (!applicationPage_) applicationPage_ = std::move(page);
}

void EventRoutes::recordDevice(const std::string& deviceId, std::shared_ptr<EventOutbox> page) {
    std::lock_guard lock(routeMutex_);
    devicePages_[deviceId] = std::move(page);
}

void EventRoutes::clear() {
    std::lock_guard lock(routeMutex_);
    applicationPage_.reset();
    devicePages_.clear();
}

void EventRoutes::emitForApplication(std::string_view event, std::string_view payloadJson) {
    // The copy shares ownership, so the outbox outlives a concurrent clear() while post runs
    // without the lock.
    std::shared_ptr<EventOutbox> page;
    {
        std::lock_guard lock(routeMutex_);
        page = applicationPage_;
    }
    if (page) page->post(event, payloadJson);
}

void EventRoutes::emitForDevice(const std::string& deviceId, std::string_view event, std::string_view payloadJson) {
    // Held through post, so once clear() returns no device event is still being posted.
    std::lock_guard lock(routeMutex_);
    const auto found = devicePages_.find(deviceId);
    if (found != devicePages_.end() && found->second) found->second->post(event, payloadJson);
}

}  // namespace ostrelle::shell
