// Writes the binary seeds of fuzz/corpus/ with the simulator's encoders: valid frames of each family,
// metrics notifications, command-channel answers and mixed receive streams, each behind the setting
// bytes its target reads first (see the comment at the top of each target). Run by
// `scripts/fuzz.sh seeds`; the text seeds (JSON, INI, LSL requests) are written by hand.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "ostrelle_sim/wire.hpp"

namespace {

namespace wire = ostrelle::sim::wire;
using Bytes = std::vector<std::uint8_t>;

// Root of the seed folders. main sets it from its argument before the first writeSeed, which
// resolves every target against it.
std::filesystem::path corpus;

void append(Bytes& to, const Bytes& bytes) { to.insert(to.end(), bytes.begin(), bytes.end()); }

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& part : parts) append(all, part);
    return all;
}

// Creates the target's folder when needed and truncates an existing seed, so a rerun replaces
// files in place. A failed open also reaches the check below, because write does nothing on a
// failed stream, and the program ends with status 1.
void writeSeed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const auto folder = corpus / target;
    std::filesystem::create_directories(folder);
    std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file) {
        std::fprintf(stderr, "seed_writer: cannot write %s/%s\n", target.c_str(), name.c_str());
        std::exit(1);
    }
}

// Takes the counters one by one instead of a count, so that a caller can spell out wraps, gaps and
// repeats.
Bytes strovaFrames(std::initializer_list<int> counters) {
    Bytes frames;
    for (const int counter : counters) {
        wire::StrovaFrame frame;
        frame.counter = static_cast<std::uint8_t>(counter);
        frame.ref = 1000.0f + static_cast<float>(counter);
        frame.drl = 1100.0f;
        // Spreads the samples over -1000 to 999 so that channels and frames differ. Counter 254,
        // channel 3 gives 9398 + 303 = 9701, modulo 2000 is 1701, less 1000 is 701.
        for (std::size_t channel = 0; channel < frame.eeg.size(); ++channel)
            frame.eeg[channel] = static_cast<float>((counter * 37 + static_cast<int>(channel) * 101) % 2000) - 1000.0f;
        append(frames, wire::encode(frame));
    }
    return frames;
}

Bytes pavikFrames(int count) {
    Bytes frames;
    for (int i = 0; i < count; ++i) {
        wire::PavikFrame frame;
        frame.timestampOffset = i * 8;
        for (std::size_t channel = 0; channel < frame.eeg.size(); ++channel)
            frame.eeg[channel] = static_cast<float>(i * 10 + static_cast<int>(channel));
        // The first two axes carry opposite signs from the second frame on, so negative values are
        // encoded too.
        frame.accelerometer = {i, -i, 1000};
        frame.gyroscope = {3, 2, 1};
        // The marker is 1 in the second frame and 0 in the others; a run of a single frame
        // therefore carries none.
        frame.eventMarker = static_cast<std::uint8_t>(i == 1);
        append(frames, wire::encode(frame));
    }
    return frames;
}

Bytes drusselFrames(int count) {
    Bytes frames;
    for (int i = 0; i < count; ++i) {
        wire::DrusselFrame frame;
        frame.timestampOffset = i * 8;
        for (std::size_t channel = 0; channel < frame.eeg.size(); ++channel)
            frame.eeg[channel] = static_cast<float>(i * 10 + static_cast<int>(channel));
        frame.contactMicrophone1 = 0.5f;
        frame.contactMicrophone2 = -0.5f;
        frame.heartRate = 72.0f;
        frame.accelerometer = {i, -i, 1000};
        append(frames, wire::encode(frame));
    }
    return frames;
}

// Notifications of one metrics frame, each behind its length byte as frames_strova reads them.
Bytes metricsNotifications(std::uint64_t index, float focus, std::size_t payloadPerChunk) {
    Bytes notifications;
    const auto frame = wire::metricsFrame(index, focus);
    for (const Bytes& chunk : wire::eegChunks(frame, payloadPerChunk)) {
        // The length has to fit one byte, so a chunk may not exceed 255 bytes. An empty chunk
        // would write a 0, which the target takes as the start of a recording.
        notifications.push_back(static_cast<std::uint8_t>(chunk.size()));
        append(notifications, chunk);
    }
    return notifications;
}

Bytes clock(std::uint32_t seconds, std::int16_t offset) { return wire::encodeClock({seconds, offset}); }

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count ends with status 2 before any folder or file is touched.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    corpus = argv[1];

    // frames_strova: byte 0 even = raw session, then the frame run's three setting bytes.
    writeSeed("frames_strova", "raw-in-order", join({{0x00, 0x02, 0xFF, 0xFF}, strovaFrames({0, 1, 2, 3})}));
    // Switches 0x1A turn on interpolation and both packet-loss options; recording starts at frame
    // 1 and never stops. The counters wrap from 254 to 255, skip 0, 1 and 2, and then repeat 4.
    writeSeed("frames_strova", "raw-gap-recording",
              join({{0x00, 0x1A, 0x01, 0xFF}, strovaFrames({254, 255, 3, 4, 4})}));
    // Switches 0xE5 turn on the DC-offset filter and frame repair, and the top three bits (7) make
    // the clock step 2 ms << 7 = 256 ms per reading. Recording covers frames 2 to 5 of the nine,
    // since it stops at frame 6.
    writeSeed("frames_strova", "raw-quality-windows-dc",
              join({{0x00, 0xE5, 0x02, 0x06}, strovaFrames({0, 1, 2, 3, 4, 5, 6, 7, 8})}));
    // byte 0 odd = metrics session: notifications behind their length bytes; length 0 starts a recording.
    writeSeed("frames_strova", "metrics-two-frames",
              join({{0x01}, metricsNotifications(0, 0.5f, 60), {0x00}, metricsNotifications(1, 0.75f, 60)}));
    // Cuts the frame into payloads of 20 instead of 60, so that it has to be put together from
    // smaller pieces.
    writeSeed("frames_strova", "metrics-small-chunks", join({{0x01}, metricsNotifications(7, 1.0f, 20)}));

    // No session byte here: the three frame-run settings come first. 0x02 is interpolation alone,
    // and the two 0xFF bytes mean that no recording starts or stops.
    writeSeed("frames_pavik", "in-order", join({{0x02, 0xFF, 0xFF}, pavikFrames(3)}));
    // 0x19 is the DC-offset filter with both packet-loss options. Recording runs from frame 1 up
    // to frame 3, so frames 1 and 2 of the four are recorded and the run also covers the stop.
    writeSeed("frames_pavik", "recording-dc", join({{0x19, 0x01, 0x03}, pavikFrames(4)}));
    writeSeed("frames_drussel", "in-order", join({{0x02, 0xFF, 0xFF}, drusselFrames(3)}));
    writeSeed("frames_drussel", "recording-dc", join({{0x19, 0x01, 0x03}, drusselFrames(4)}));

    // receive_framing: byte 0 family and session, byte 1 the cut into receives.
    const Bytes noise{0x00, 0x13, 0x55, 0xAA};
    const Bytes battery =
        wire::twoByteResponse(wire::kTwoByteGetBattery, wire::kStatusSuccess, Bytes{0x00, 0x00, 0xAE, 0x42});
    const Bytes clockAnswer =
        wire::twoByteResponse(wire::kTwoByteGetClock, wire::kStatusSuccess, clock(1'700'000'000, 330));
    // An answer without data, the shortest of the three two-byte answers mixed into the streams
    // below.
    const Bytes clockUpdated = wire::twoByteResponse(wire::kTwoByteUpdateClock, wire::kStatusSuccess, Bytes{});
    // The noise lies between whole frames, so framing has to find the next frame again after it.
    // The jump from counter 2 to 5 adds a gap of two frames.
    writeSeed("receive_framing", "strova-raw-noise",
              join({{0x10, 0x35}, strovaFrames({0, 1}), noise, strovaFrames({2, 5})}));
    writeSeed(
        "receive_framing", "strova-metrics-quality",
        join({{0x14, 0x62}, wire::sensorQualityNotice(2, 1), strovaFrames({0, 1}), wire::sensorQualityNotice(0, 3)}));
    // Each answer follows a complete data frame, so frames and answers have to be told apart
    // within one stream.
    writeSeed("receive_framing", "pavik-responses",
              join({{0x19, 0x47}, pavikFrames(1), battery, pavikFrames(1), clockAnswer, clockUpdated, pavikFrames(1)}));
    // Here the noise follows an answer instead of a frame, and the stream ends on an answer with
    // no frame behind it.
    writeSeed("receive_framing", "drussel-responses",
              join({{0x02, 0x58}, drusselFrames(1), clockAnswer, noise, drusselFrames(2), battery}));

    // command_responses: byte 0 the command (0 battery, 1 clock, 2 connected count, 3 firmware, 4 enable EEG),
    // byte 1 the cut into receives.
    const auto framed = [](std::uint16_t vendor, std::uint16_t command, std::uint8_t status, const Bytes& data) {
        return wire::framedResponse(vendor, command, status, data);
    };
    const std::string firmware = "1.4.2";
    // A well-formed answer to another command. It goes ahead of the battery answer so that the
    // reader meets one that does not match its request first.
    const Bytes other = framed(wire::kVendorId, wire::kGetEegMode, wire::kStatusSuccess, Bytes{0x01});
    writeSeed(
        "command_responses", "battery",
        join({{0x00, 0x21}, other, framed(wire::kVendorId, wire::kGetBatteryLevel, wire::kStatusSuccess, Bytes{87})}));
    // The offset is negative here, while the two-byte clock answer above uses 330, so the seeds
    // cover both signs.
    writeSeed("command_responses", "clock",
              join({{0x01, 0x43},
                    framed(wire::kVendorId, wire::kGetClock, wire::kStatusSuccess, clock(1'700'000'000, -300))}));
    writeSeed("command_responses", "connected-count",
              join({{0x02, 0x30},
                    framed(wire::kVendorId, wire::kGetConnectedDeviceCount, wire::kStatusSuccess, Bytes{0x01, 0x01})}));
    // Firmware answers use their own vendor id, and the version travels as its five characters
    // without a terminating zero.
    writeSeed("command_responses", "firmware",
              join({{0x03, 0x15},
                    framed(wire::kFirmwareVendorId, wire::kFirmwareVersionCommand, wire::kStatusSuccess,
                           Bytes(firmware.begin(), firmware.end()))}));
    // Noise, then a failure status with no data: the reader has to get past the one and handle the
    // other without a payload.
    writeSeed("command_responses", "enable-eeg-failed",
              join({{0x04, 0x52}, noise, framed(wire::kVendorId, wire::kSetEegMode, wire::kStatusFailure, Bytes{})}));
    return 0;
}
