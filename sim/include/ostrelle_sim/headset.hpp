#pragma once
// One simulated headset: its state (modes, clock, battery, session), its answers to commands, its data
// frames, its fault switches, the bytes queued for injection and the log of every command it received.
// Thread-safe: one mutex guards the state and a condition variable tells waiters of every change. The
// sessions' outlets are locked only after that mutex, never the other way round.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "ostrelle_sim/answer_shaping.hpp"
#include "ostrelle_sim/clock.hpp"
#include "ostrelle_sim/config.hpp"
#include "ostrelle_sim/frame_synthesis.hpp"
#include "ostrelle_sim/signals.hpp"
#include "ostrelle_sim/wire.hpp"

namespace ostrelle::sim {

class Outlet;

struct CommandRecord {
    CommandChannel channel;
    Bytes bytes;
    Nanoseconds at;
};

struct GattAnswer {
    std::vector<Bytes> responses;  // the answer (twice with duplicate); none when withheld
    std::vector<Bytes> notices;    // notifications that follow the answer
    std::chrono::milliseconds delay{0};
    std::vector<Injection> injections;  // to send right after the answer
};

class Headset {
public:
    Headset(HeadsetConfig config, Clock& clock);

    const HeadsetConfig& config() const { return config_; }
    std::uint64_t address() const { return config_.address; }
    Family family() const { return config_.family; }
    Clock& clock() const { return clock_; }

    Faults faults() const;
    // Replaces the switches; the injections among them join the queue.
    void setFaults(const Faults& faults);
    void setContact(const SignalContact& contact);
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

    // Each logs the command, then answers it; a two-byte command the headset does not know gets no answer.
    AnswerPlan answerFramed(const wire::VendorCommand& command);
    AnswerPlan answerTwoByte(const wire::TwoByteCommand& command);
    GattAnswer answerGatt(const wire::VendorCommand& command);

    // Writes bytes on the main model's command channel (Framed) or a data channel, or sends them as a notification
    // over the GATT link: at once when the channel is open (and, over GATT, the client has subscribed to a
    // characteristic that notifies), else as soon as it is; with `after`, right behind the answer to that
    // command when that command comes in over the same radio link (RFCOMM for the command and data channels, the
    // GATT link for Gatt). Throws std::invalid_argument for a channel the headset does not serve.
    void inject(Injection injection);
    std::vector<Injection> pendingInjections() const;
    // Sessions: the outlet of an open channel or GATT link takes the injections waiting for it.
    void attachOutlet(CommandChannel channel, std::shared_ptr<Outlet> outlet);
    void detachOutlet(CommandChannel channel, const Outlet* outlet);
    // Sends the waiting injections of the link that are due now: the GATT session calls it once each request is
    // answered, so that what waited for a subscription follows the answer to the descriptor write.
    void sendDueInjections(CommandChannel channel);
    // The open GATT link's subscriptions (the session's descriptor writes); none once the link has closed.
    void setSubscribed(std::uint16_t characteristic, bool on);
    bool subscribed(std::uint16_t characteristic) const;
    // Ends the open connection of a link as a lost radio link does: the client sees it close. False when none
    // was open.
    bool dropLink(CommandChannel link);
    // Every byte received on the headset's RFCOMM channels so far, so that a test knows a part of a command
    // has arrived before it moves the clock on.
    void bytesReceived(std::size_t count);
    std::size_t receivedByteCount() const;
    bool waitForReceivedBytes(std::size_t total, std::chrono::milliseconds timeout) const;

    // Pairing and access over Bluetooth LE.
    std::int32_t pair();
    void requestAccess();
    bool accessGranted() const;

    // Raw data: frames flow on an open data channel while the family streams (the main model once raw mode is
    // on, or always with the already-streaming fault; the others always).
    bool rawStreaming() const;
    // One uninterrupted stretch of streaming: frames are due from its anchor on. The anchor is never before the
    // moment the stretch began (raw mode switched on, the session started), and later for a channel or link
    // opened since: a link opened in the middle of a session streams from then on, without the frames it missed.
    struct StreamingRun {
        Nanoseconds anchor;
        std::uint64_t run;
        Nanoseconds began;
    };
    // Blocks until raw streaming runs or the stop is requested; the anchor is never before `since`.
    std::optional<StreamingRun> waitForRawStreaming(Nanoseconds since, std::stop_token stop) const;
    // True while the given run goes on (a switch off and on again starts a new run).
    bool rawRunContinues(std::uint64_t run) const;
    // Blocks until a metrics session runs or the stop is requested; the anchor is never before `since`.
    std::optional<StreamingRun> waitForSession(Nanoseconds since, std::stop_token stop) const;
    bool sessionRunContinues(std::uint64_t run) const;
    double rawRateHz() const { return sim::rawRateHz(config_.family); }
    // The next raw frame (the frame index moves on); absent when the drop fault leaves it out.
    std::optional<Bytes> nextRawFrame();
    // How late the frame of this number goes out with the jitter switch (from the seed).
    Nanoseconds frameJitter(std::uint64_t frameNumber) const;
    std::uint64_t framesProduced() const;
    // The metrics frame of the given index with the headset's focus signal.
    std::array<std::uint8_t, wire::kMetricsFrameSize> metricsFrame(std::uint64_t index) const;
    // The sensor-quality notice of this whole second since the session started.
    Bytes sensorQuality(std::uint64_t sessionSecond) const;

    // Counts the open connections per link. The simulator counts one in once it has taken the connection (the
    // link then refuses others) and out once the link takes connections again, so that tests can start the
    // clock once a channel is really open, and connect again once it is free.
    void channelOpened(CommandChannel channel);
    void channelClosed(CommandChannel channel);
    int openChannels(CommandChannel channel) const;
    // Until exactly `count` connections of the link are open.
    bool waitForOpenChannels(CommandChannel channel, int count, std::chrono::milliseconds timeout) const;
    // Until at least `count` data channels are open.
    bool waitForDataChannels(int count, std::chrono::milliseconds timeout) const;

private:
    void record(CommandChannel channel, const Bytes& bytes);
    bool injectionDueLocked(const Injection& injection) const;
    // Takes the due injections of the channel out of the queue and sends them in order; the outlet's lock is
    // taken before the headset's is let go, so an injection made meanwhile goes out behind them.
    void sendDueInjectionsLocked(std::unique_lock<std::mutex>& lock, CommandChannel channel);
    // The answer shaped by the current switches (shapeAnswer), with the injections waiting for it on the same
    // radio link (RFCOMM for the framed and two-byte forms, the GATT link for the GATT form) taken out
    // of the queue.
    AnswerPlan planAnswer(CommandKey key, AnswerForm form, std::optional<Bytes> success, Bytes failure);
    // Raw mode over either link: switching it on starts a new streaming run from now.
    void setRawModeLocked(bool on);
    void setClockLocked(const wire::DeviceClock& clock);
    wire::DeviceClock deviceClockLocked() const;
    std::int64_t nextCounterLocked(std::uint64_t number, const Faults& faults);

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
    std::optional<std::int64_t> lastCounter_;
    std::array<int, 3> openChannels_{};               // by CommandChannel
    std::array<std::shared_ptr<Outlet>, 3> outlets_;  // by CommandChannel
    std::set<std::uint16_t> subscriptions_;           // of the open GATT link
    std::vector<Injection> injections_;
    std::size_t receivedBytes_ = 0;
    std::vector<CommandRecord> log_;
};

}  // namespace ostrelle::sim
