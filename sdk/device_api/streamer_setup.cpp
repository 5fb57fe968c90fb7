/*
 * Builds the streamers of one connection and hands them to the connection table. Each setup
 * function looks the record up by device id, constructs a streamer around it and passes it to
 * appendStreamer under the same id. A missing record, a refused append or an exception during the
 * setup ends in false; missing records and exceptions are also logged. The LSL path first goes
 * through buildLslStreamInfo, which chooses between the fixed metrics channels and those the
 * protocol reports.
 */
#include "device_api/streamer_setup.hpp"

#include <exception>

#include "device_api/packet_batch_json.hpp"
#include "logging/logger.hpp"
#include "streamers/lsl_streamer.hpp"
#include "streamers/packet_loss_streamer.hpp"

namespace ostrelle {
namespace {

// Used twice in buildLslStreamInfo: as the stream name when the options leave it empty, and as the
// manufacturer value whatever the name. A change here alters both.
constexpr const char* kDefaultStreamName = "QuorvaneStream";

// The handle is copied but still points into the stream info's XML tree, so the node added here
// becomes part of that description.
void appendChannel(lsl_xml_ptr channels, const std::string& label, const std::string& type) {
    lsl_xml_ptr channel = lsl_append_child(channels, "channel");
    lsl_append_child_value(channel, "label", label.c_str());
    lsl_append_child_value(channel, "type", type.c_str());
}

}  // namespace

const std::vector<LslChannelDescription>& p2Channels() {
    // Built at the first call and kept until the program ends, so the returned reference stays
    // valid. Its size is also the channel count of metrics sessions: a second entry here would
    // widen the announced stream to two channels.
    static const std::vector<LslChannelDescription> kChannels{{"Focus", "unitless", "MISC"}};
    return kChannels;
}

LslStreamInfo buildLslStreamInfo(const Connection& connection, const QuorvaneProtocol& protocol) {
    const bool metrics = connection.options.sessionType == SessionType::Metrics;
    const std::string name =
        connection.options.lslStreamName.empty() ? std::string(kDefaultStreamName) : connection.options.lslStreamName;
    // The announced count comes from here, while the channel tree is filled below from other
    // calls. Outside metrics sessions getLslChannelCount therefore has to equal getEegChannelCount
    // plus the number of channel descriptions, for example 12 + 4 = 16.
    const auto channelCount = metrics ? p2Channels().size() : protocol.getLslChannelCount();
    const double rate = metrics ? 1.0 : protocol.getNominalSampleRate();
    // The stream type is "EEG" for metrics sessions too, although their one channel has type
    // "MISC".
    LslStreamInfo info = makeLslStreamInfo(name.c_str(), "EEG", static_cast<std::int32_t>(channelCount), rate,
                                           connection.deviceId.c_str());

    // This handle points into info, so the appends below change info in place. They have to be
    // done before an outlet is made from it.
    lsl_xml_ptr description = lsl_get_desc(info.get());
    lsl_append_child_value(description, "manufacturer", kDefaultStreamName);
    lsl_xml_ptr channels = lsl_append_child(description, "channels");
    if (metrics) {
        for (const auto& channel : p2Channels()) appendChannel(channels, channel.label, channel.type);
    } else {
        // Labels count from 1, so three EEG channels become eeg1, eeg2 and eeg3.
        for (std::size_t i = 1; i <= protocol.getEegChannelCount(); ++i) {
            appendChannel(channels, "eeg" + std::to_string(i), "EEG");
        }
        // These follow the EEG channels, and consumers match the list to sample positions by
        // order, so samples need the same order.
        for (const auto& channel : protocol.getLslChannelDescriptions()) {
            appendChannel(channels, channel.label, channel.type);
        }
    }
    return info;
}

bool setupLslStreamer(ConnectionTable& table, const std::string& deviceId,
                      const std::shared_ptr<QuorvaneProtocol>& protocol) {
    logInfo("Setting up LSL streaming");
    try {
        Connection* record = table.find(deviceId);
        if (!record) {
            logInfo("Device not found in connection map");
            return false;
        }
        logInfo("Creating LSL stream");
        // Checked before the dereference below; throwing sends a null protocol down the same
        // logged path as other failures.
        if (!protocol) throw std::invalid_argument("no protocol for the LSL stream");
        const LslStreamInfo info = buildLslStreamInfo(*record, *protocol);
        if (!table.appendStreamer(deviceId, std::make_shared<LSLStreamer>(info, *record))) return false;
        logInfo("LSL Stream setup complete");
        return true;
    } catch (const std::exception& error) {
        logInfo(std::string("There was an error in the streamer setup: ") + error.what());
    } catch (...) {
        logInfo("There was an unknown error in the streamer setup");
    }
    return false;
}

bool setupSubscribersStreamer(ConnectionTable& table, const std::string& deviceId, SteadyNow clock) {
    try {
        logDebug("Looking up device in connections");
        Connection* record = table.find(deviceId);
        if (!record) {
            logInfo("ERROR: Device not found in connections");
            return false;
        }
        logDebug("Found device in connections");
        logInfo("Current connection status: " + std::string(connectionStatusText(record->status.load())));
        logInfo("Setting up subscribers streamer");
        // The id is captured by value because the callback is kept by the streamer and runs after
        // deviceId, a reference, may be gone.
        auto callback = [id = deviceId](const PacketBatch& packets) { sendSubscriberBatch(id, packets); };
        auto streamer = std::make_shared<SubscribersStreamer>(
            SubscribersStreamer::createSendPacketsFunction(std::move(callback)), *record, std::move(clock));
        if (!table.appendStreamer(deviceId, std::move(streamer))) return false;
        logInfo("Subscribers streamer setup complete");
        return true;
    } catch (const std::exception& error) {
        logInfo(std::string("ERROR: Exception in setupStreamer: ") + error.what());
    } catch (...) {
        logInfo("ERROR: Unknown exception in setupStreamer");
    }
    return false;
}

bool setupPacketLossStreamerForAttachment(ConnectionTable& table, const std::string& deviceId) {
    try {
        logInfo("Setting up packet loss streamer");
        Connection* record = table.find(deviceId);
        if (!record) {
            logInfo("ERROR: Device not found in connections");
            return false;
        }
        const bool attachment = record->options.savePacketLossForAttachment;
        const bool perRecording = record->options.savePacketLossPerRecording;
        if (!attachment && !perRecording) {
            logInfo("Packet loss tracking not enabled, skipping packet loss streamer setup");
            // Tracking that is switched off counts as success, so false always means that the
            // setup did not happen.
            return true;
        }
        // One streamer serves both kinds of tracking, even when both options are set.
        if (!table.appendStreamer(deviceId, std::make_shared<PacketLossStreamer>(record->deviceId, *record)))
            return false;
        if (attachment) logInfo("PacketLossStreamer setup for attachment-level tracking (lslCumulativeCounter)");
        if (perRecording) logInfo("PacketLossStreamer setup for per-recording tracking (csvCumulativeCounter)");
        return true;
    } catch (const std::exception& error) {
        logInfo(std::string("ERROR: Exception in setupPacketLossStreamerForAttachment: ") + error.what());
    } catch (...) {
        logInfo("ERROR: Unknown exception in setupPacketLossStreamerForAttachment");
    }
    return false;
}

}  // namespace ostrelle
