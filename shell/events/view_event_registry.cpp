/*
 * Resolves a view id to its outbox and records that as the device's route in EventRoutes.
 */
#include "events/view_event_registry.hpp"

#include <cstdio>

#include "events/event_routes.hpp"

namespace ostrelle::shell {

void ViewEventRegistry::addView(std::string viewId, std::shared_ptr<EventOutbox> page) {
    // Adding an id again replaces its page here, but devices already recorded keep the earlier
    // outbox.
    views_[std::move(viewId)] = std::move(page);
}

void ViewEventRegistry::recordViewFor(const std::string& deviceId, const std::string& viewId) {
    const auto found = views_.find(viewId);
    if (found == views_.end()) {
        std::fprintf(stderr, "ostrelle: no page %s to send the events of %s to\n", viewId.c_str(), deviceId.c_str());
        return;
    }
    EventRoutes::instance().recordDevice(deviceId, found->second);
}

}  // namespace ostrelle::shell
