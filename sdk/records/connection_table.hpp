#pragma once
// The process-wide table of connection records, keyed by device id, with its reader/writer lock.
// Records are held by pointer, so a record found by a lookup stays where it is until it is erased.
// Whatever leaves the table (an erased record, removed streamers) is destroyed after the lock is
// released: destroying a streamer may join its writer thread, and nothing joins under this lock.
// The table knows streamers only by pointer: what a streamer does (handle a packet, have a name)
// is the business of the layers above, which pass it in as a function (streamers/packet_delivery).
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "records/connection.hpp"

namespace ostrelle {

class ConnectionTable {
public:
    ConnectionTable();
    static ConnectionTable& instance();

    // Inserts the record unless its id is present; an offered record that is not kept is
    // destroyed after the lock is released. True when inserted.
    bool insert(std::unique_ptr<Connection> record);
    // Removes the record and hands it back, so the caller destroys it outside the lock.
    std::unique_ptr<Connection> extract(const std::string& deviceId);
    // The record of deviceId, or null. Valid until the record is erased.
    Connection* find(const std::string& deviceId);
    // The record's status read under the lock, or nothing without a record.
    std::optional<ConnectionStatus> statusOf(const std::string& deviceId);

    // Appends to the record's streamer list under the exclusive lock; false without a record.
    bool appendStreamer(const std::string& deviceId, std::shared_ptr<Streamer> streamer);
    // Removes, under the exclusive lock, every streamer for which predicate answers true (the
    // predicate runs under that lock); they are destroyed after the lock is released. Answers the
    // number removed; 0 without a record.
    std::size_t removeStreamersIf(const std::string& deviceId,
                                  const std::function<bool(const std::shared_ptr<Streamer>&)>& predicate);
    // Stores the record's listener under the exclusive lock; false without a record.
    bool setListener(const std::string& deviceId, std::shared_ptr<Listener> listener);
    // A share of the record's listener, taken under the shared lock; null without a record or
    // before the connection thread made it. Holding the share keeps the listener alive after the
    // record is erased.
    std::shared_ptr<Listener> listenerOf(const std::string& deviceId);
    // Every record now in the table (for shutdown). Valid until a record is erased.
    std::vector<Connection*> records();
    // A copy of the record's streamer list (shares of its streamers); empty without a record.
    StreamerList copyStreamers(const std::string& deviceId);

    // Runs body on the record under the shared lock, so its streamer list cannot change meanwhile;
    // false (and body not run) without a record.
    bool withRecordShared(const std::string& deviceId, const std::function<void(Connection&)>& body);

private:
    std::shared_mutex lock_;
    std::unordered_map<std::string, std::unique_ptr<Connection>> connections_;
};

}  // namespace ostrelle
