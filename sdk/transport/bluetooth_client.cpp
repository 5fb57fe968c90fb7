/*
 * Opens sockets to a headset by trying a list of channels, streams one of them to a callback on a
 * reader thread, and exchanges commands for answers on the other. The reader repeats wait,
 * receive, deliver and pause; a full buffer skips the pause and the next wait. Stopping depends on
 * order: the stop flag is set before the sockets are woken, so that the reader can tell a
 * requested end from a lost link, and the sockets are closed only after the reader was joined.
 * Command waits run on the caller's thread and also end early when the connection is being
 * stopped.
 */
#include "transport/bluetooth_client.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "logging/logger.hpp"
#include "transport/bluetooth_address.hpp"
#include "transport/gaia_responses.hpp"
#include "transport/procedure_stop.hpp"

namespace ostrelle {

namespace {

constexpr std::size_t kReceiveSize = 1024;
constexpr std::int32_t kFirstCommandChannel = 1;
constexpr std::int32_t kLastCommandChannel = 30;

// Waits until the descriptor is readable (or hung up); 1 readable, 0 timed out, -1 failed (errno).
int waitReadable(int descriptor, std::chrono::milliseconds limit) {
    pollfd entry{descriptor, POLLIN, 0};
    for (;;) {
        const int result = ::poll(&entry, 1, static_cast<int>(limit.count()));
        if (result < 0 && errno == EINTR) continue;
        // poll reports a descriptor that is not open as an event, not as a failure, so it is
        // turned into -1 with EBADF here. Hang-up and error events count as readable; the recv
        // that follows tells what happened.
        if (result > 0 && (entry.revents & POLLNVAL) != 0) {
            errno = EBADF;
            return -1;
        }
        return result > 0 ? 1 : result;
    }
}

}  // namespace

BluetoothClient::BluetoothClient(std::shared_ptr<platform::BluetoothPlatform> platform)
    : platform_(std::move(platform)) {
    logDebug("BluetoothClient instantiated");
    if (!platform_) throw std::invalid_argument("No Bluetooth platform");
    // Copied once, so the waits below use the same values for the whole life of the object.
    timings_ = platform_->timings();
}

BluetoothClient::~BluetoothClient() {
    logDebug("BluetoothClient destructor called");
    // Joins the reader, which works on this object through its captured pointer; destroying a
    // std::thread that is still joinable would end the program.
    closeAllChannels();
}

bool BluetoothClient::connectRfcommChannel(RfcommSocket& slot, const std::string& deviceId,
                                           const std::vector<std::int32_t>& channels) {
    if (channels.empty()) {
        logDebug("channels list empty");
        return false;
    }
    // Parsed before the slot is closed, so a malformed address throws and leaves the slot's
    // present socket alone.
    const std::uint64_t address = parseBluetoothAddress(deviceId);
    slot.close();
    for (std::size_t index = 0; index < channels.size(); ++index) {
        // Asked before each attempt, so a stop ends a scan of thirty channels after the attempt
        // and pause under way, not after the last channel.
        if (procedureStopRequested()) {
            logDebug("Channel scan ended: the connection is stopping");
            break;
        }
        platform::RfcommConnection connection = platform_->connectRfcomm(address, channels[index]);
        if (connection.connected()) {
            slot.adopt(std::move(connection.socket));
            return true;
        }
        logDebug("Connect failed on channel, error: " + std::to_string(connection.error));
        // No pause after the last channel, as nothing is left to try: four channels mean at most
        // three pauses.
        if (index + 1 < channels.size()) std::this_thread::sleep_for(timings_.channelRetryPause);
    }
    logDebug("Unable to initiate Raw connection after trying provided channels");
    slot.close();
    return false;
}

bool BluetoothClient::openCommandChannel(const std::string& deviceId) {
    std::vector<std::int32_t> channels;
    for (std::int32_t channel = kFirstCommandChannel; channel <= kLastCommandChannel; ++channel)
        channels.push_back(channel);
    return connectRfcommChannel(commandSocket_, deviceId, channels);
}

bool BluetoothClient::openDataChannel(const std::string& deviceId, DataCallback callback,
                                      std::vector<std::int32_t> channels, LinkLostCallback linkLost) {
    if (channels.empty()) channels = {25, 1, 6, 5};
    logDebug("Opening data channel");
    // A reader of an earlier channel must be gone before its socket is replaced.
    stopReaderThread();
    if (!connectRfcommChannel(dataSocket_, deviceId, channels)) return false;
    {
        // Installed before the reader starts, so its first chunk already finds the new callback.
        std::lock_guard lock(callbackMutex_);
        dataCallback_ = std::move(callback);
        linkLostCallback_ = std::move(linkLost);
    }
    // stopReaderThread or an earlier closeAllChannels leaves the flag set, and a reader started
    // that way would leave its loop at once.
    stopReader_.store(false);
    std::lock_guard lock(readerThreadMutex_);
    rfcommDataReaderThread_ = std::thread([this] {
        // Linux takes thread names of up to 15 characters and refuses longer ones; this one has
        // 13.
        pthread_setname_np(pthread_self(), "rfcomm-reader");
        dataReaderLoop();
    });
    return true;
}

void BluetoothClient::dataReaderLoop() {
    logDebug("Data reader loop started");
    // Read once for the whole loop: openDataChannel and closeAllChannels join this thread before
    // they replace or close the data socket, so the number stays good.
    const int descriptor = dataSocket_.descriptor();
    // Watched for its end only: the answers on it belong to the command waiting for them.
    const int commandDescriptor = commandSocket_.descriptor();
    std::array<std::uint8_t, kReceiveSize> buffer{};
    bool morePending = false;  // the last receive filled the buffer
    while (!stopReader_.load()) {
        if (descriptor < 0) {
            logDebug("Data socket disconnected, exiting reader loop");
            break;
        }
        // Reads and clears the flag in one step, so a full receive skips just one wait. If exactly
        // 1024 bytes were there, the next receive does not block but ends in EAGAIN, and the round
        // after it waits again.
        if (!std::exchange(morePending, false)) {
            const ReaderWait waited = waitForData(descriptor, commandDescriptor);
            if (waited == ReaderWait::Again) continue;
            if (waited == ReaderWait::End) break;
        }
        const ssize_t received = ::recv(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received == 0) {
            // Cleared first, so isStreaming already answers false when the link-lost callback
            // runs.
            streaming_.store(false);
            readerSawChannelEnd("Data channel closed by peer");
            break;
        }
        if (received < 0) {
            const int error = errno;
            // Nothing to read after all, or a signal came in between: not an end of the channel,
            // so back to the wait.
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) continue;
            streaming_.store(false);
            // Both branches end the link in the same way; only the log text differs.
            if (error == EBADF || error == ENOTSOCK || error == EINVAL || error == ECONNRESET) {
                readerSawChannelEnd("Socket closed or reset, exiting reader loop");
            } else {
                readerSawChannelEnd(("dataReaderLoop recv error: " + std::to_string(error)).c_str());
            }
            break;
        }
        if (stopReader_.load()) {
            logDebug("Stop requested during data processing, exiting reader loop");
            break;
        }
        deliver(buffer.data(), received);
        // A full buffer means more is waiting: read on at once, without a wait.
        morePending = static_cast<std::size_t>(received) == buffer.size();
        // A short receive: the pause lets bytes collect, so that the next delivery is one larger
        // chunk instead of several small ones.
        if (!morePending) gatherPause(descriptor, commandDescriptor);
    }
    // Needed for the exits by the stop flag and by waitForData, which leave the flag as deliver
    // last set it.
    streaming_.store(false);
    logDebug("Data reader loop exited");
}

BluetoothClient::ReaderWait BluetoothClient::waitForData(int descriptor, int commandDescriptor) {
    // A negative descriptor (no command channel) is left out by poll.
    std::array<pollfd, 2> watched{pollfd{descriptor, POLLIN, 0}, pollfd{commandDescriptor, POLLRDHUP, 0}};
    const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(timings_.readerWait.count()));
    if (ready < 0) {
        if (errno == EINTR) return ReaderWait::Again;
        logDebug("dataReaderLoop select failed: " + std::to_string(errno));
        return ReaderWait::End;
    }
    // Asked before the events are looked at, because waking the sockets for a close also ends this
    // poll and must not be handled as a channel that ended.
    if (stopReader_.load()) {
        logDebug("Stop requested, exiting reader loop");
        return ReaderWait::End;
    }
    // A timeout is no error; it takes the loop back to its check of the stop flag.
    if (ready == 0) return ReaderWait::Again;
    if (((watched[0].revents | watched[1].revents) & POLLNVAL) != 0) {
        logDebug("Socket closed during select, exiting reader loop");
        return ReaderWait::End;
    }
    // POLLRDHUP, the peer closing its side, has to be asked for; POLLHUP and POLLERR come unasked.
    // POLLIN is not asked for, so a command's answer does not wake the reader.
    if ((watched[1].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        // When the whole link goes, what the data channel received before it is not lost with it.
        deliverQueuedData(descriptor);
        readerSawChannelEnd("Command channel closed by peer");
        return ReaderWait::End;
    }
    // Hang-up and error on the data channel count as readable too: the recv in dataReaderLoop then
    // finds the end and reports it.
    return watched[0].revents == 0 ? ReaderWait::Again : ReaderWait::Readable;
}

// The data descriptor is polled with no events asked for, so arriving bytes do not cut the pause
// short; with POLLIN here nothing would gather.
void BluetoothClient::gatherPause(int dataDescriptor, int commandDescriptor) const {
    // Zero or less means no pause. Handed on, a negative time would make poll wait without limit.
    if (timings_.readerGatherPause.count() <= 0) return;
    // Ends early when either channel hangs up or is shut down for a stop (both are reported whatever
    // the events asked for).
    std::array<pollfd, 2> watched{pollfd{dataDescriptor, 0, 0}, pollfd{commandDescriptor, POLLRDHUP, 0}};
    ::poll(watched.data(), watched.size(), static_cast<int>(timings_.readerGatherPause.count()));
}

void BluetoothClient::deliver(const std::uint8_t* bytes, ssize_t length) {
    std::lock_guard lock(callbackMutex_);
    if (dataCallback_) {
        dataCallback_(bytes, static_cast<std::int32_t>(length));
        // Set after the callback has returned, so streaming means that a chunk was handed over,
        // not merely that the channel is open.
        streaming_.store(true);
    }
}

void BluetoothClient::deliverQueuedData(int descriptor) {
    int queued = 0;  // only what is there now: a peer that goes on sending does not hold the reader here
    if (::ioctl(descriptor, FIONREAD, &queued) != 0) return;
    std::array<std::uint8_t, kReceiveSize> buffer{};
    // With 2500 bytes queued the receives are capped at 1024, 1024 and 452; bytes that arrive
    // meanwhile are not counted, so the loop ends.
    while (queued > 0 && !stopReader_.load()) {
        const ssize_t received =
            ::recv(descriptor, buffer.data(), std::min(buffer.size(), static_cast<std::size_t>(queued)), MSG_DONTWAIT);
        if (received <= 0) return;
        queued -= static_cast<int>(received);
        deliver(buffer.data(), received);
    }
}

// Each caller leaves the reader loop right afterwards, which keeps the link-lost callback to one
// call per reader.
void BluetoothClient::readerSawChannelEnd(const char* how) {
    logDebug(how);
    // closeAllChannels asks the reader to stop before it shuts the sockets down.
    if (stopReader_.load()) return;
    std::lock_guard lock(callbackMutex_);
    if (linkLostCallback_) linkLostCallback_();
}

void BluetoothClient::stopReaderThread() {
    std::thread reader;
    {
        std::lock_guard lock(readerThreadMutex_);
        // Moved out under the lock, so of two callers only one gets a joinable thread and joins
        // it. The join itself runs without the lock.
        reader = std::move(rfcommDataReaderThread_);
    }
    if (!reader.joinable()) return;
    stopReader_.store(true);
    dataSocket_.wake();
    logDebug("Waiting for data thread to finish");
    reader.join();
    logDebug("Data thread finished");
}

bool BluetoothClient::closeAllChannels() {
    try {
        logDebug("Closing all Raw channels");
        stopReader_.store(true);
        bool readerRunning = false;
        {
            std::lock_guard lock(readerThreadMutex_);
            readerRunning = rfcommDataReaderThread_.joinable();
        }
        // Nothing open (closed already, or never opened): nothing to wait for.
        if (!readerRunning && !commandSocket_.isOpen() && !dataSocket_.isOpen()) return true;
        std::this_thread::sleep_for(timings_.closeChannelsPause);
        // Wake first: a command waiting for its answer and the reader end at once; then close.
        commandSocket_.wake();
        dataSocket_.wake();
        // The reader polls both descriptors, so it is joined before either is closed; a closed
        // number can be reused by the system, and the reader would then read from a stranger's
        // descriptor.
        stopReaderThread();
        commandSocket_.close();
        dataSocket_.close();
        return true;
    } catch (const std::exception& error) {
        // The destructor calls this method too, and an exception leaving a destructor would end
        // the program.
        logDebug(std::string("Exception closing Raw channels: ") + error.what());
        return false;
    }
}

CommandResult BluetoothClient::sendCommand(const std::vector<std::uint8_t>& command) {
    if (procedureStopRequested()) {
        logDebug("Command not sent: the connection is stopping");
        return std::nullopt;
    }
    // Held until the return, so it covers the wait for the answer as well: a second command's
    // receive could otherwise take this one's response. It also guards commandSentAt_.
    const auto sender = commandSocket_.lockSender();
    const int descriptor = commandSocket_.descriptor();
    if (!RfcommSocket::sendAll(descriptor, command)) {
        logDebug("Failed to send command");
        return std::nullopt;
    }
    commandSentAt_ = std::chrono::steady_clock::now();
    return awaitCommandResponse(descriptor, command);
}

CommandResult BluetoothClient::awaitCommandResponse(int descriptor, const std::vector<std::uint8_t>& command) {
    if (descriptor < 0) {
        logDebug("sendCommand: command socket not connected");
        return std::nullopt;
    }
    logDebug("Waiting for response");
    // Kept across receives, because one response may arrive in pieces and one receive may hold
    // several.
    std::vector<std::uint8_t> gathered;
    std::array<std::uint8_t, kReceiveSize> buffer{};
    const auto deadline = commandSentAt_ + timings_.commandResponseWait;
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        // Checked in each round, also after bytes came in, so a stream of unrelated frames cannot
        // extend the wait.
        if (now >= deadline) break;
        if (procedureStopRequested()) {
            logDebug("Stopped waiting for the response: the connection is stopping");
            return std::nullopt;
        }
        const ssize_t received = ::recv(descriptor, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received > 0) {
            gathered.insert(gathered.end(), buffer.begin(), buffer.begin() + received);
            const ResponseFrames split = splitResponseFrames(gathered);
            for (const auto frame : split.frames) {
                // A frame that answers something else is passed over and then dropped by the erase
                // below.
                if (!responseMatchesCommand(command, frame)) continue;
                const bool successful = isResponseSuccessful(frame);
                logDebug(std::string("Response is successful: ") + (successful ? "true" : "false"));
                // A matching answer that reports failure ends the wait at once; the caller gets
                // the same empty result as after a timeout.
                if (!successful) return std::nullopt;
                return std::vector<std::uint8_t>(frame.begin(), frame.end());
            }
            // Only a tail too short to be a response yet waits for the next receive.
            gathered.erase(gathered.begin(), gathered.begin() + static_cast<std::ptrdiff_t>(split.consumed));
            continue;
        }
        if (received == 0) {
            logDebug("Command channel closed by peer");
            return std::nullopt;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            logDebug("Failed to receive response");
            return std::nullopt;
        }
        // The cast cuts off fractions: with 0.4 ms left it gives 0, and poll would return at once
        // and spin until the deadline. The added millisecond makes that a wait of 1 ms, while
        // commandPollPause as upper limit brings the loop back to its stop check.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        waitReadable(descriptor, std::min(timings_.commandPollPause, left + std::chrono::milliseconds(1)));
    }
    logInfo("Error: No response received within timeout.");
    return std::nullopt;
}

CommandResult BluetoothClient::sendCommandViaDataChannel(const std::vector<std::uint8_t>& command) {
    logTrace("Sending command via data channel (" + std::to_string(command.size()) + " bytes)");
    if (procedureStopRequested()) {
        logDebug("Command not sent: the connection is stopping");
        return std::nullopt;
    }
    const auto sender = dataSocket_.lockSender();
    const int descriptor = dataSocket_.descriptor();
    if (descriptor < 0) {
        logDebug("Data channel not open for sending command");
        return std::nullopt;
    }
    if (!RfcommSocket::sendAll(descriptor, command)) {
        logDebug("Failed to send command via data channel");
        return std::nullopt;
    }
    logTrace("Command sent successfully via data channel, bytes sent: " + std::to_string(command.size()));
    // Receiving on this socket belongs to the reader thread, so no answer is awaited here; it
    // comes among the chunks given to the data callback.
    return std::vector<std::uint8_t>{};
}

}  // namespace ostrelle
