#pragma once
// The per-connection transport: what every transport shares (the protocol, the handler of command
// responses, the receive path) and the channel operations each transport implements.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/timings.hpp"
#include "protocols/packet.hpp"
#include "protocols/quorvane_protocol.hpp"
#include "records/received_chunk.hpp"
#include "transport/battery_poller.hpp"
#include "transport/channel_types.hpp"
#include "transport/receive_framing.hpp"

namespace ostrelle {

class CommandEventHandler;
class Connection;

// Threads: init, the start commands and the receive loop (with its framing, receive_framing.hpp) run
// on the connection thread; the session commands of a detach on the thread that detaches, once the
// connection thread has ended; battery polling (two-byte families) on the poller's thread
// (battery_poller.hpp), which closeChannels and the destructor stop and join. The listener adds no
// lock of its own: the poller's is its only one, and the transport serialises commands.
// A stop request ends init between its steps, and the commands init is waiting on end at once (see
// procedure_stop.hpp).
class Listener {
public:
    explicit Listener(std::shared_ptr<QuorvaneProtocol> protocol, platform::PlatformTimings timings = {});
    // Stops battery polling; a subclass whose sendCommand needs its own members stops it first.
    virtual ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Raw data bytes have reached the data callback since the channel opened.
    virtual bool isStreaming() const = 0;
    virtual bool closeChannels() = 0;
    virtual bool writeCharacteristic(const std::string& characteristicUuid, const std::vector<std::uint8_t>& bytes);
    virtual bool subscribeCharacteristic(const std::string& characteristicUuid);
    virtual std::string getCharacteristicsJson();
    virtual bool openDataChannel(const std::string& deviceId, Connection& connection, DataCallback callback) = 0;
    virtual CommandResult sendCommand(const std::vector<std::uint8_t>& command) = 0;
    virtual bool openCommandChannel(Connection& connection) = 0;

    std::shared_ptr<QuorvaneProtocol> getProtocol() const { return protocol_; }

    // Makes (or remakes) this listener's handler of the command responses of deviceId.
    void initializeCommandEventHandler(const std::string& deviceId);
    bool hasCommandEventHandler() const { return commandEventHandler_ != nullptr; }
    // Whether the front of the buffer starts a command response of this listener's family.
    bool identifyCommandResponse(const ReceiveBuffer& buffer) const { return framing_.identifyCommandResponse(buffer); }

    // Receive path. appendReceivedData and appendLinkLost run on the delivering thread; the rest on
    // the connection thread.
    static void appendReceivedData(Connection& connection, const std::uint8_t* bytes, std::int32_t length);
    // Queues the mark that the link ended by itself, behind every chunk that came before it.
    static void appendLinkLost(Connection& connection);
    enum class ReceiveLoopEnd { Stopped, LinkLost };
    // Takes chunks until the connection's stop flag is set (chunks still queued then are dropped) or
    // until the mark of a lost link, after every chunk before it was framed.
    ReceiveLoopEnd runReceiveLoop(Connection& connection);
    void processReceiveBuffer(ReceivedChunk chunk, ReceiveBuffer& buffer, Connection& connection) {
        framing_.process(std::move(chunk), buffer, connection);
    }
    // Replaces the road decoded packets take (tests capture them here).
    void setPacketDelivery(PacketDelivery delivery) { framing_.setPacketDelivery(std::move(delivery)); }

    // The connect procedure followed by the receive loop; returns when the loop ends, when a step
    // failed (status "failed") or when a stop was requested while connecting. Whatever it opened is
    // closed on every way out, except after a receive loop that ran until a stop: those channels are
    // left to whoever stopped it, to end the headset's session on them and close them.
    void init(Connection& connection, int unused = 0);
    // init ran its receive loop until a stop and left the channels open (read once init has returned).
    bool receivedUntilStopped() const { return receivedUntilStopped_.load(); }
    // Battery command: a level above 19 passes, as does no answer.
    bool validateDeviceBatteryLevel();
    // Connected-device count: at most one machine passes, as does no answer.
    bool validateDeviceConnectedCount();

    // Headset commands. sendStartCommands puts an attached headset into streaming and reports each
    // step as a "[CMD]" status line; it never throws.
    void sendStartCommands(Connection& connection);
    bool syncClock();
    bool setCalibration();
    bool startSession();
    bool stopSession();
    bool disableRawMode();
    bool deleteLastSession();

    // Battery polling of the two-byte families: the battery command every three minutes. Not started
    // once the connection was asked to stop (whoever stops it closes the channels next, which stops
    // the polling).
    void startBatteryPolling(Connection& connection) { batteryPoller_.start(connection); }
    // Not from the polling thread.
    void stopBatteryPolling() { batteryPoller_.stop(); }
    bool isBatteryPolling() const { return batteryPoller_.isPolling(); }

    const platform::PlatformTimings& timings() const { return timings_; }

    // Firmware check of a connecting main model: the latest public version from the manifest, and
    // the headset's own version (asked over RFCOMM only), reported and compared. Throws when the
    // device has no record in the connections table.
    void checkFirmwareVersion(const std::string& deviceId);

protected:
    std::shared_ptr<QuorvaneProtocol> protocol_;
    std::unique_ptr<CommandEventHandler> commandEventHandler_;

private:
    // Pauses for the given time unless the connection is asked to stop; true when it was.
    static bool pauseUnlessStopped(Connection& connection, std::chrono::milliseconds pause);
    // The main model's start phase (channels, checks, firmware, start commands); false when a
    // channel could not be opened (the failure already reported) and init must end.
    bool runMainModelBranch(Connection& connection, bool& successful);
    bool runTwoByteBranch(Connection& connection, bool& successful);
    void sendRawStartCommands(Connection& connection);
    void sendMetricsStartCommands(Connection& connection);
    // Sends command and answers whether a response of at least 5 bytes with status F1 came.
    bool sendAcknowledgedCommand(const std::vector<std::uint8_t>& command, const std::string& name);

    platform::PlatformTimings timings_;
    std::atomic<bool> receivedUntilStopped_{false};
    ReceiveFraming framing_;
    // Declared last: destroyed (its thread joined) before anything its sends may use.
    BatteryPoller batteryPoller_;
};

// Sets the connection's stop flag and wakes its receive loop.
void requestReceiveStop(Connection& connection);

}  // namespace ostrelle
