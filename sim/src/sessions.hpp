#pragma once
// One accepted connection of a simulated headset and the threads that serve it.
#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <vector>

#include "ostrelle_sim/headset.hpp"
#include "ostrelle_sim/link.hpp"

namespace ostrelle::sim {

class Session {
public:
    Session(Headset& headset, UniqueFd fd) : headset_(headset), fd_(std::move(fd)) {}
    virtual ~Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool finished() const { return finished_.load(); }
    // Stops the threads, wakes them by shutting the socket down and joins them.
    void stopAndJoin();

protected:
    void startThread(std::function<void(std::stop_token)> body);
    // Ends the session from inside: every thread stops, the peer sees the channel close.
    void finish();
    // Writes whole (or in two writes with the split switch) under the write lock; false once the peer is gone.
    bool write(std::span<const std::uint8_t> bytes, bool split);
    // Waits the fault switch's answer delay on the simulator's clock.
    // Waits until the configured answer delay has passed since the command was received, so a
    // test that advances the clock once the command is logged always releases the answer.
    bool delayAnswer(Nanoseconds receivedAt, std::stop_token stop);
    // Reads commands from the socket until it closes or the session stops, and writes each answer
    // that answerOf gives. With ignoreInput the bytes are read and dropped.
    template <class Parser, class AnswerOf>
    void answerCommands(Parser& parser, AnswerOf answerOf, std::stop_token stop, bool ignoreInput = false);
    // Holds a data frame due at `due` back when the delay switch picks it; false when the stop came first.
    bool delayFrame(const Faults& faults, std::uint64_t frameNumber, Nanoseconds due, std::stop_token stop);

    Headset& headset_;
    UniqueFd fd_;
    std::stop_source stop_;

private:
    std::mutex writeMutex_;
    std::vector<std::thread> threads_;
    std::atomic<bool> finished_{false};
};

// The main model's command channel: framed vendor commands in, framed answers out.
class FramedCommandSession final : public Session {
public:
    FramedCommandSession(Headset& headset, UniqueFd fd);
    ~FramedCommandSession() override { stopAndJoin(); }
};

// A raw data channel: frames at the family's rate; the two-byte families also take their commands here and
// answer them between frames.
class RawDataSession final : public Session {
public:
    RawDataSession(Headset& headset, UniqueFd fd);
    ~RawDataSession() override;

private:
    void receive(std::stop_token stop);
    void stream(std::stop_token stop);
    const Nanoseconds openedAt_;
};

// The main model over Bluetooth LE: GATT requests over the link, notifications back.
class BleLinkSession final : public Session {
public:
    BleLinkSession(Headset& headset, UniqueFd fd);
    ~BleLinkSession() override { stopAndJoin(); }

    static constexpr std::uint16_t kCommandCharacteristic = 21;
    static constexpr std::uint16_t kResponseCharacteristic = 22;
    static constexpr std::uint16_t kDataCharacteristic = 23;

private:
    void receive(std::stop_token stop);
    void stream(std::stop_token stop);
    link::Response handle(const link::Request& request, std::vector<link::Notification>& after);
    bool notify(std::uint16_t handle, Bytes value);
    bool subscribed(std::uint16_t handle);

    std::mutex subscriptionsMutex_;
    std::set<std::uint16_t> subscriptions_;
};

}  // namespace ostrelle::sim
