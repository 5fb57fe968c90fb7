#pragma once
// Classic-Bluetooth sockets to one headset: a data channel read by a reader thread that hands every
// chunk to a callback, and for the main model a command channel on which a command is sent and its
// response awaited.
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
    bool openDataChannel(const std::string& deviceId, DataCallback callback, std::vector<std::int32_t> channels);
    // Stops the reader, wakes and waits for every user of the sockets, then closes them. Once it
    // returns the data callback is not running and will not run again. Not from the reader thread.
    bool closeAllChannels();

    // Sends on the command channel and waits for the matching response; one command at a time.
    CommandResult sendCommand(const std::vector<std::uint8_t>& command);
    // Writes on the data channel; present and empty once written. Senders never interleave.
    CommandResult sendCommandViaDataChannel(const std::vector<std::uint8_t>& command);

    bool isStreaming() const { return streaming.load(); }

private:
    bool connectRfcommChannel(RfcommSocket& slot, const std::string& deviceId, const std::vector<std::int32_t>& channels);
    CommandResult awaitCommandResponse(int descriptor, const std::vector<std::uint8_t>& command);
    void dataReaderLoop();
    void stopReaderThread();

    std::shared_ptr<platform::BluetoothPlatform> platform_;
    platform::PlatformTimings timings_;
    RfcommSocket commandSocket;
    RfcommSocket dataSocket;
    std::chrono::steady_clock::time_point commandSentAt;
    std::atomic<bool> stopReader{false};
    std::atomic<bool> streaming{false};
    std::thread rfcommDataReaderThread;
    std::mutex readerThreadMutex;  // guards rfcommDataReaderThread between opening and closing threads
    std::mutex callbackMutex;
    DataCallback dataCallback;
};

}  // namespace ostrelle
