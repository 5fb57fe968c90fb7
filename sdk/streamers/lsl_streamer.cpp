/*
 * Turns each accepted, non-null packet into a float vector and pushes it to the outlet, keeping
 * push failures away from the delivering thread.
 */
#include "streamers/lsl_streamer.hpp"

#include <exception>
#include <string>

#include "logging/logger.hpp"

namespace ostrelle {

LSLStreamer::LSLStreamer(const LslStreamInfo& info, Connection& connection)
    : Streamer("LSLStreamer", liveStatuses()), outlet_(info), connection_(connection) {}

void LSLStreamer::handlePacket(const std::shared_ptr<Packet>& packet) {
    if (!isStatusAccepted(connection_) || !packet) return;
    try {
        pushSample(*packet);
    } catch (const std::exception& error) {
        // The exchange lets one caller through, so only the first failure of either kind is logged
        // in the streamer's lifetime.
        if (!pushErrorLogged_.exchange(true)) {
            logInfo(std::string("LSLStreamer: push_sample failed — ") + error.what() +
                    ". Check that P2_CHANNELS count in device_api matches toLSL() vector size.");
        }
    } catch (...) {
        if (!pushErrorLogged_.exchange(true)) logInfo("LSLStreamer: unknown push_sample error");
    }
}

void LSLStreamer::pushSample(const Packet& packet) {
    const std::vector<float> sample = packet.toLSL();
    // An empty vector means there is nothing to publish; passed on, it would fail the channel
    // count check of a stream with channels.
    if (sample.empty()) return;
    outlet_.pushSample(sample, lsl_local_clock());
}

}  // namespace ostrelle
