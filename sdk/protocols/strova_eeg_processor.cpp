/*
 * Rebuilds 128-byte frames from numbered Bluetooth LE chunks. A chunk's length and ids are checked
 * before the lock is taken; after that it either extends the frame under way or causes it to be
 * dropped. The buffer, the last index and the recording state share one mutex. The state is only
 * stored and reported: process accepts chunks in either state.
 */
#include "protocols/strova_eeg_processor.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "logging/logger.hpp"

namespace ostrelle {
namespace {

constexpr std::uint16_t kEegCommandId = 0x0384;
constexpr std::uint16_t kEegDataType = 0xAAFC;

void logProcessor(const std::string& text) { logInfo("StrovaEegProcessor: " + text); }

std::uint16_t bigEndian16(const std::uint8_t* bytes) { return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]); }

std::uint16_t littleEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

StrovaEegProcessor::StrovaEegProcessor() { frameBuffer_.reserve(kFrameSize); }

void StrovaEegProcessor::resetFrame() {
    frameBuffer_.clear();
    // With -1 the next expected index is 0, so later chunks are refused until a new frame starts.
    lastChunkIndex_ = -1;
}

std::optional<StrovaEegProcessor::Frame> StrovaEegProcessor::process(const std::uint8_t* data, std::int32_t length) {
    // The header takes 9 bytes, so 8 or fewer cannot be read; exactly 9 passes with an empty
    // payload.
    if (!data || length <= 8) {
        logProcessor(fmt::format("packet too short ({} bytes), ignoring", data ? length : 0));
        return std::nullopt;
    }
    const std::uint16_t commandId = bigEndian16(data + 2);
    const std::uint16_t dataType = bigEndian16(data + 4);
    if (commandId != kEegCommandId || dataType != kEegDataType) {
        logProcessor(fmt::format("unexpected cmdId=0x{:04X} dataType=0x{:04X}, ignoring", commandId, dataType));
        return std::nullopt;
    }
    const auto available = static_cast<std::size_t>(length) - kChunkHeaderSize;
    // Copies no more than was received, whatever the length byte says: a length of 100 in a
    // 49-byte chunk yields 40 bytes.
    const std::size_t count = std::min<std::size_t>(available, data[6]);
    // Held in 32 bits so that adding 1 to index 65535 does not wrap to 0.
    const std::int32_t index = littleEndian16(data + 7);
    const std::uint8_t* payload = data + kChunkHeaderSize;

    std::lock_guard lock(mutex_);
    // Index 0 starts afresh at any time, dropping an unfinished frame without a log line.
    if (index == 0) {
        frameBuffer_.clear();
    } else if (index != lastChunkIndex_ + 1) {
        logProcessor(
            fmt::format("chunk out of order (expected {}, got {}) — discarding buffer", lastChunkIndex_ + 1, index));
        resetFrame();
        return std::nullopt;
    }
    frameBuffer_.insert(frameBuffer_.end(), payload, payload + count);
    lastChunkIndex_ = index;
    if (frameBuffer_.size() < kFrameSize) return std::nullopt;

    Frame frame{};
    std::copy_n(frameBuffer_.begin(), kFrameSize, frame.begin());
    // Bytes beyond 128 are discarded, not carried into the next frame, which must begin with index
    // 0.
    resetFrame();
    return frame;
}

void StrovaEegProcessor::enterState(RecordingState state, const char* operation, const char* stateName) {
    logProcessor(std::string(operation) + " called");
    {
        // One lock covers both changes, so no chunk is processed between the reset and the new
        // state; logging stays outside it.
        std::lock_guard lock(mutex_);
        resetFrame();
        recordingState_ = state;
    }
    logProcessor(std::string("state → ") + stateName);
}

void StrovaEegProcessor::startRecording() { enterState(RecordingState::RECORDING, "startRecording()", "RECORDING"); }

void StrovaEegProcessor::stopRecording() { enterState(RecordingState::IDLE, "stopRecording()", "IDLE"); }

StrovaEegProcessor::RecordingState StrovaEegProcessor::recordingState() const {
    std::lock_guard lock(mutex_);
    return recordingState_;
}

}  // namespace ostrelle
