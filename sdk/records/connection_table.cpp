/*
 * Keeps the device records by id behind one reader-writer lock: lookups share it, while changes to
 * the map, a streamer list or a listener take it exclusively. The table owns a record from insert
 * until extract hands it to the caller. Removed streamers and replaced listeners are released
 * after the unlock, so their destructors do not run under the lock.
 */
#include "records/connection_table.hpp"

#include <mutex>
#include <utility>
#include <vector>

#include "logging/logger.hpp"
#include "records/notifications.hpp"

namespace ostrelle {

ConnectionTable::ConnectionTable() {
    // Records still here at exit are destroyed with the table, and their streamers log and notify
    // as they go: what they use is built first, so it is destroyed after the table.
    Logger::outliveCaller();
    notificationTypes();
}

ConnectionTable& ConnectionTable::instance() {
    static ConnectionTable table;
    return table;
}

bool ConnectionTable::insert(std::unique_ptr<Connection> record) {
    if (!record) return false;
    std::unique_lock lock(lock_);
    const std::string id = record->deviceId;
    // When the id is taken, try_emplace does not move from its argument, so the existing record
    // stays and the refused one is still held by the parameter.
    const bool inserted = connections_.try_emplace(id, std::move(record)).second;
    lock.unlock();
    return inserted;  // a refused record is destroyed here, after the unlock
}

// Ownership goes to the caller, so the record's destructor, which may join its thread, runs
// outside the lock that the thread may itself need.
std::unique_ptr<Connection> ConnectionTable::extract(const std::string& deviceId) {
    std::lock_guard lock(lock_);
    auto node = connections_.extract(deviceId);
    return node.empty() ? nullptr : std::move(node.mapped());
}

// The lock ends with the call, so the pointer is good only until someone extracts and destroys the
// record.
Connection* ConnectionTable::find(const std::string& deviceId) {
    std::shared_lock lock(lock_);
    const auto found = connections_.find(deviceId);
    return found == connections_.end() ? nullptr : found->second.get();
}

std::optional<ConnectionStatus> ConnectionTable::statusOf(const std::string& deviceId) {
    std::shared_lock lock(lock_);
    const auto found = connections_.find(deviceId);
    if (found == connections_.end()) return std::nullopt;
    return found->second->status.load();
}

bool ConnectionTable::appendStreamer(const std::string& deviceId, std::shared_ptr<Streamer> streamer) {
    std::lock_guard lock(lock_);
    const auto found = connections_.find(deviceId);
    if (found == connections_.end()) return false;
    auto& list = found->second->streamers;
    if (!list) list = std::make_shared<StreamerList>();
    list->push_back(std::move(streamer));
    return true;
}

// The predicate runs under the exclusive lock, so it must not call back into the table, which
// would wait on itself.
std::size_t ConnectionTable::removeStreamersIf(const std::string& deviceId,
                                               const std::function<bool(const std::shared_ptr<Streamer>&)>& predicate) {
    StreamerList removed;  // destroyed after the lock below is released
    {
        std::lock_guard lock(lock_);
        const auto found = connections_.find(deviceId);
        if (found == connections_.end() || !found->second->streamers) return 0;
        StreamerList& list = *found->second->streamers;
        // Every answer first, so a predicate that throws leaves the list as it was.
        std::vector<bool> matches;
        matches.reserve(list.size());
        // Empty entries are not offered to the predicate and stay in the list.
        for (const auto& streamer : list) matches.push_back(streamer && predicate(streamer));
        StreamerList kept;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (matches[i]) {
                removed.push_back(std::move(list[i]));
            } else {
                kept.push_back(std::move(list[i]));
            }
        }
        list = std::move(kept);
    }
    return removed.size();
}

bool ConnectionTable::setListener(const std::string& deviceId, std::shared_ptr<Listener> listener) {
    std::shared_ptr<Listener> previous;  // released after the lock
    std::lock_guard lock(lock_);
    const auto found = connections_.find(deviceId);
    if (found == connections_.end()) return false;
    previous = std::exchange(found->second->listener, std::move(listener));
    return true;
}

std::shared_ptr<Listener> ConnectionTable::listenerOf(const std::string& deviceId) {
    std::shared_lock lock(lock_);
    const auto found = connections_.find(deviceId);
    return found == connections_.end() ? nullptr : found->second->listener;
}

std::vector<Connection*> ConnectionTable::records() {
    std::shared_lock lock(lock_);
    std::vector<Connection*> all;
    for (auto& [id, record] : connections_) all.push_back(record.get());
    return all;
}

// The copy shares ownership, so a caller can deliver without the lock even if a streamer is
// removed meanwhile.
StreamerList ConnectionTable::copyStreamers(const std::string& deviceId) {
    std::shared_lock lock(lock_);
    const auto found = connections_.find(deviceId);
    if (found == connections_.end() || !found->second->streamers) return {};
    return *found->second->streamers;
}

// The record cannot be extracted while the body runs. The body must not call a method that takes
// the exclusive lock, as that would deadlock.
bool ConnectionTable::withRecordShared(const std::string& deviceId, const std::function<void(Connection&)>& body) {
    std::shared_lock lock(lock_);
    const auto found = connections_.find(deviceId);
    if (found == connections_.end()) return false;
    body(*found->second);
    return true;
}

}  // namespace ostrelle
