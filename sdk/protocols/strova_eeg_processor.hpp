#pragma once
// Puts the main model's Bluetooth LE EEG chunks back together into 128-byte frames.
//
// Chunk: 09 9A, command id 0x0384 (big-endian), data type 0xAAFC (big-endian), payload length
// (1 byte), chunk index (little-endian 16-bit, 0 starts a frame), payload.
#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace ostrelle {

class StrovaEegProcessor {
public:
    static constexpr std::size_t kFrameSize = 128;
    static constexpr std::size_t kChunkHeaderSize = 9;
    using Frame = std::array<std::uint8_t, kFrameSize>;

    enum class RecordingState : std::int32_t { IDLE, RECORDING };

    StrovaEegProcessor();

    // The completed frame when this chunk finished one.
    std::optional<Frame> process(const std::uint8_t* data, std::int32_t length);
    // Both drop a frame under way. Safe to call while another thread feeds chunks.
    void startRecording();
    void stopRecording();

    RecordingState recordingState() const;

private:
    void resetFrame();  // needs mutex_
    // Drops a frame under way and sets the state, logging both steps.
    void enterState(RecordingState state, const char* operation, const char* stateName);

    mutable std::mutex mutex_;  // uncontended but lets start and stop come from another thread
    RecordingState recordingState_ = RecordingState::IDLE;
    std::vector<std::uint8_t> frameBuffer_;
    std::int32_t lastChunkIndex_ = -1;
};

}  // namespace ostrelle
