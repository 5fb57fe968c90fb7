#pragma once
// One accepted connection of a simulated headset and the threads that serve it.
#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

#include "ostrelle_sim/headset.hpp"
#include "ostrelle_sim/link.hpp"

namespace ostrelle::sim {

class Outlet;

// Threads: each session runs its own (a receiver, and a streamer where frames flow); any other thread may
// write injected bytes through the outlet (and drop a link through it). Locks: the headset's mutex before the
// outlet's, never the reverse.
class Session {
public:
    // onFinish runs once when the session ends (from one of its threads, or from stopAndJoin).
    Session(Headset& headset, UniqueFd fd, std::function<void()> onFinish);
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
    // Writes whole under the outlet's lock; false once the peer is gone.
    bool write(std::span<const std::uint8_t> bytes);
    // Waits until `delay` has passed since the command was received, on the headset's clock, so that a test
    // that advances the clock once the command is logged always releases the answer.
    bool delayAnswer(Nanoseconds receivedAt, std::chrono::milliseconds delay, std::stop_token stop);
    // The answer's copies and then the injections due after it that go to this channel, under one hold of the
    // outlet; the injections for the other channels follow there.
    bool sendAnswer(AnswerPlan plan, CommandChannel own);
    // Hands injections due after an answer to the headset, which sends them where they belong (or queues them
    // until they can go); those for a link the headset does not serve are dropped.
    void passOn(std::vector<Injection> injections);
    // Reads commands from the socket until it closes or the session stops, and writes each answer that
    // answerOf plans. With ignoreInput the bytes are read and dropped.
    template <class Parser, class AnswerOf>
    void answerCommands(Parser& parser, AnswerOf answerOf, CommandChannel own, std::stop_token stop,
                        bool ignoreInput = false);
    // Holds a data frame due at `due` back when the delay switch picks it; false when the stop came first.
    bool delayFrame(const Faults& faults, std::uint64_t frameNumber, Nanoseconds due, std::stop_token stop);

    Headset& headset_;
    UniqueFd fd_;
    const std::shared_ptr<Outlet> outlet_;
    std::stop_source stop_;

private:
    std::function<void()> onFinish_;
    std::vector<std::thread> threads_;
    std::atomic<bool> finished_{false};
};

// The main model's command channel: framed vendor commands in, framed answers out.
class FramedCommandSession final : public Session {
public:
    FramedCommandSession(Headset& headset, UniqueFd fd, std::function<void()> onFinish);
    ~FramedCommandSession() override;
};

// A raw data channel: frames at the family's rate; the two-byte families also take their commands here and
// answer them between frames.
class RawDataSession final : public Session {
public:
    RawDataSession(Headset& headset, UniqueFd fd, std::function<void()> onFinish);
    ~RawDataSession() override;

private:
    void receive(std::stop_token stop);
    void stream(std::stop_token stop);
    const Nanoseconds openedAt_;
};

// The main model over Bluetooth LE: GATT requests over the link, notifications back, with the link faults.
class BleLinkSession final : public Session {
public:
    BleLinkSession(Headset& headset, UniqueFd fd, std::function<void()> onFinish);
    ~BleLinkSession() override;

private:
    // What goes back for one request: its response, and for a command write the notifications of the answer
    // (sent `delay` after the request came) with the injections due behind them.
    struct Exchange {
        link::Response response;
        std::vector<link::Notification> notifications;
        std::chrono::milliseconds delay{0};
        std::vector<Injection> injections;
    };

    void receive(std::stop_token stop);
    void stream(std::stop_token stop);
    Exchange handle(const link::Request& request, const Faults& faults);
    void discoverCharacteristics(const link::Request& request, const Faults& faults, ByteWriter& body);
    void writeDescriptor(const link::Request& request, const Faults& faults, ByteWriter& body);
    void writeCommand(const link::Request& request, const Faults& faults, Exchange& exchange, ByteWriter& body);
    // Sends the exchange in the order the switch says; false once the link is gone or the session stops.
    bool answer(Exchange exchange, const Faults& faults, Nanoseconds receivedAt, std::stop_token stop);
    // Sends a notification when the client has subscribed to the characteristic; false once the link is gone.
    bool notify(std::uint16_t handle, Bytes value);

    std::uint32_t serviceDiscoveries_ = 0;  // receive thread only
    const Nanoseconds openedAt_;
};

}  // namespace ostrelle::sim
