#pragma once
// Attaches the streamers of a newly registered connection: the LSL outlet when asked for, the
// page's batch delivery, and packet-loss accounting when either of its options is set. Each
// appends at the end of the record's streamer list, so streamers run in the order of setup.
#include <memory>
#include <string>
#include <vector>

#include "protocols/quorvane_protocol.hpp"
#include "records/connection_table.hpp"
#include "streamers/lsl_outlet.hpp"
#include "streamers/subscribers_streamer.hpp"

namespace ostrelle {

// The channel list of metrics sessions: one "Focus" channel of type "MISC".
const std::vector<LslChannelDescription>& p2Channels();

// The stream description of a connection: name, type "EEG", channels, rate, the device id as
// source id, and the manufacturer and channel tree under its description element.
LslStreamInfo buildLslStreamInfo(const Connection& connection, const QuorvaneProtocol& protocol);

bool setupLslStreamer(ConnectionTable& table, const std::string& deviceId,
                      const std::shared_ptr<QuorvaneProtocol>& protocol);
// clock: "now" for the batch interval (the steady clock in the application).
bool setupSubscribersStreamer(ConnectionTable& table, const std::string& deviceId,
                              SteadyNow clock = std::chrono::steady_clock::now);
bool setupPacketLossStreamerForAttachment(ConnectionTable& table, const std::string& deviceId);

}  // namespace ostrelle
