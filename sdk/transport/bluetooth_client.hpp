#pragma once
// Classic-Bluetooth sockets to one headset: a data channel read by a reader thread that hands every
// chunk to a callback, and for the main model a command channel on which a command is sent and its
// response awaited. The reader also watches the command channel: when either channel ends by itself
// (the headset closed it, went out of range, the radio went), it hands over what the data channel
// had received, calls the link-lost callback once and ends. Channels closed by closeAllChannels are
// not a lost link.
//
// Threads: the channel operations on the connection thread, closeAllChannels also on a detaching
// thread, the senders on any thread (one at a time per channel), the callbacks on the reader thread
// under callbackMutex. Locks: readerThreadMutex and callbackMutex are never held together; a
// sender's lock (RfcommSocket::lockSender) is taken before the socket's own.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/bluetooth_platform.hpp"
#include "transport/channel_types.hpp"
#include "transport/rfcomm_socket.hpp"

namespace ostrelle {

class BluetoothClient {
public:
    // Throws std::invalid_argument without a platform.
    explicit BluetoothClient(std::shared_ptr<platform::BluetoothPlatform> platform);
    ~BluetoothClient();
    BluetoothClient(const BluetoothClient&) = delete;
    BluetoothClient& operator=(const BluetoothClient&) = delete;

    // Tries channels 1 to 30 in order. Throws std::invalid_argument for a bad address.
    bool openCommandChannel(const std::string& deviceId);
    // An empty list means 25, 1, 6, 5. Starts the reader on success. Throws for a bad address.
    // The command channel, when there is one, is opened before and not again while the reader runs.
    bool openDataChannel(const std::string& deviceId, DataCallback callback, std::vector<std::int32_t> channels,
                         LinkLostCallback linkLost = {});
    // Stops the reader, wakes and waits for every user of the sockets, then closes them. Once it
    // returns neither callback is running and none will run again. Not from the reader thread.
    bool closeAllChannels();

    // Sends on the command channel and waits for the matching response; one command at a time.
    CommandResult sendCommand(const std::vector<std::uint8_t>& command);
    // Writes on the data channel; present and empty once written. Senders never interleave.
    CommandResult sendCommandViaDataChannel(const std::vector<std::uint8_t>& command);

    bool isStreaming() const { return streaming_.load(); }

private:
    bool connectRfcommChannel(RfcommSocket& slot, const std::string& deviceId,
                              const std::vector<std::int32_t>& channels);
    CommandResult awaitCommandResponse(int descriptor, const std::vector<std::uint8_t>& command);
    void dataReaderLoop();
    enum class ReaderWait { Readable, Again, End };
    // The reader's wait for bytes on the data channel, watching the command channel for its end.
    ReaderWait waitForData(int descriptor, int commandDescriptor);
    // Hands received bytes to the data callback (on the reader thread).
    // Waits readerGatherPause after a delivery, or less when a channel hangs up.
    void gatherPause(int dataDescriptor, int commandDescriptor) const;
    void deliver(const std::uint8_t* bytes, ssize_t length);
    // Delivers what the data channel holds at this moment, without waiting for more.
    void deliverQueuedData(int descriptor);
    // The reader's end of a channel: a lost link unless the channels are being closed.
    void readerSawChannelEnd(const char* how);
    void stopReaderThread();

    std::shared_ptr<platform::BluetoothPlatform> platform_;
    platform::PlatformTimings timings_;
    RfcommSocket commandSocket_;
    RfcommSocket dataSocket_;
    std::chrono::steady_clock::time_point commandSentAt_;
    std::atomic<bool> stopReader_{false};
    std::atomic<bool> streaming_{false};
    std::thread rfcommDataReaderThread_;
    std::mutex readerThreadMutex_;  // guards rfcommDataReaderThread between opening and closing threads
    std::mutex callbackMutex_;
    DataCallback dataCallback_;
    LinkLostCallback linkLostCallback_;
};

}  // namespace ostrelle
