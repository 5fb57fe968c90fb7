#pragma once
// One simulated headset: its state (modes, clock, battery, session), its answers to commands, its data
// frames, its fault switches and the log of every command it received. Thread-safe.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "ostrelle_sim/clock.hpp"
#include "ostrelle_sim/config.hpp"
#include "ostrelle_sim/signals.hpp"
#include "ostrelle_sim/wire.hpp"

namespace ostrelle::sim {

enum class CommandChannel { Framed, DataChannel, Gatt };
const char* channelName(CommandChannel channel);  // "framed", "data", "gatt"

struct CommandRecord {
    CommandChannel channel;
    Bytes bytes;
    Nanoseconds at;
};

struct GattAnswer {
    std::optional<Bytes> response;  // absent when withheld
    std::vector<Bytes> notices;     // notifications that follow the answer
};

class Headset {
public:
    Headset(HeadsetConfig config, Clock& clock);

    const HeadsetConfig& config() const { return config_; }
    std::uint64_t address() const { return config_.address; }
    Family family() const { return config_.family; }
    Clock& clock() const { return clock_; }

    Faults faults() const;
    void setFaults(const Faults& faults);
    void setBatteryLevel(float level);
    void setConnectedCount(int count);
    void setOsConnected(bool connected);
    bool osConnected() const;
    void setName(std::string name);
    std::string name() const;
    bool paired() const;

    std::vector<CommandRecord> commandLog() const;
    void clearCommandLog();
    // Waits (bounded) until the log holds at least count entries.
    bool waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const;

    bool rawModeOn() const;
    bool eegModeOn() const;
    bool sessionRunning() const;
    wire::DeviceClock deviceClock() const;

    std::optional<Bytes> answerFramed(const wire::VendorCommand& command);
    std::optional<Bytes> answerTwoByte(const wire::TwoByteCommand& command);
    GattAnswer answerGatt(const wire::VendorCommand& command);

    // Pairing and access over Bluetooth LE.
    std::int32_t pair();
    void requestAccess();
    bool accessGranted() const;

    // Raw data: frames flow on an open data channel while the family streams (the main model once raw mode is
    // on, or always with the already-streaming fault; the others always).
    bool rawStreaming() const;
    // One uninterrupted stretch of streaming: frames are due from its anchor on.
    struct StreamingRun {
        Nanoseconds anchor;
        std::uint64_t run;
    };
    // Blocks until raw streaming runs or the stop is requested; the anchor is never before `since`.
    std::optional<StreamingRun> waitForRawStreaming(Nanoseconds since, std::stop_token stop) const;
    // True while the given run goes on (a switch off and on again starts a new run).
    bool rawRunContinues(std::uint64_t run) const;
    std::optional<StreamingRun> waitForSession(std::stop_token stop) const;
    bool sessionRunContinues(std::uint64_t run) const;
    double rawRateHz() const { return config_.family == Family::Strova ? 500.0 : 125.0; }
    // The next raw frame (the frame index moves on); absent when the drop fault leaves it out.
    std::optional<Bytes> nextRawFrame();
    std::uint64_t framesProduced() const;
    // The metrics frame of the given index with the headset's focus signal.
    std::array<std::uint8_t, wire::kMetricsFrameSize> metricsFrame(std::uint64_t index) const;
    Bytes sensorQuality(std::uint64_t second) const;

    // Counts open data channels so tests can start the clock once a channel is really open.
    void dataChannelOpened();
    void dataChannelClosed();
    bool waitForDataChannels(int count, std::chrono::milliseconds timeout) const;

private:
    void record(CommandChannel channel, const Bytes& bytes);
    std::optional<Bytes> applyAnswerFaults(CommandKey key, Bytes success, Bytes failure) const;
    void setClockLocked(const wire::DeviceClock& clock);
    wire::DeviceClock deviceClockLocked() const;
    Bytes rawFrameBytes(std::uint64_t index) const;

    const HeadsetConfig config_;
    Clock& clock_;
    const SignalGenerator signals_;

    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    Faults faults_;
    std::string name_;
    bool osConnected_;
    float batteryLevel_;
    int connectedCount_;
    bool paired_;
    bool accessGranted_ = false;
    bool rawMode_ = false;
    bool eegMode_ = false;
    Nanoseconds rawModeSince_{0};
    std::uint64_t rawRun_ = 0;
    std::uint64_t sessionRun_ = 0;
    bool sessionRunning_ = false;
    Nanoseconds sessionSince_{0};
    bool sessionStored_;
    bool calibrated_ = false;
    wire::DeviceClock clockBase_;
    Nanoseconds clockSetAt_{0};
    std::uint64_t nextFrameIndex_ = 0;
    int openDataChannels_ = 0;
    std::vector<CommandRecord> log_;
};

}  // namespace ostrelle::sim
