/*
 * Carries out GATT operations as request and response messages over a socket, with one reader
 * thread per device. A caller's request opens a slot under its id, sends the message and sleeps
 * until the reader fills the slot, the link goes down or the wait runs out. The reader also
 * delivers notifications, on its own thread. mutex_ guards the slots and linkDown_, and is never
 * held while sending or while a handler runs. The public operations only build request bodies and
 * decode the answers.
 */
#include "platform/sim_ble_device.hpp"

#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <variant>

#include "platform/platform_error.hpp"

namespace ostrelle::platform {

namespace link = sim::link;

namespace {

sim::Bytes handleBody(std::uint16_t handle) {
    sim::Bytes body;
    sim::ByteWriter(body).u16le(handle);
    return body;
}

GattStatus statusOf(const sim::Bytes& body) {
    // An answer without a status byte is raised as an error. The services and characteristics
    // readers call this first, before they look at the rest of the body.
    if (body.empty()) throw PlatformError(error_code::kFailure, "empty GATT answer");
    return static_cast<GattStatus>(body[0]);
}

std::int32_t int32Of(const sim::Bytes& body) {
    if (body.size() < 4) throw PlatformError(error_code::kFailure, "short answer");
    return static_cast<std::int32_t>(sim::readU32le(body, 0));
}

}  // namespace

SimBleDevice::SimBleDevice(std::uint64_t address, sim::UniqueFd link, const PlatformTimings& timings)
    : address_(address), timings_(timings), link_(std::move(link)) {
    reader_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "ble-reader");
        readLoop();
    });
    // Kept separately because the thread object loses its id once it has been joined, and close
    // and the destructor still compare against it.
    readerId_ = reader_.get_id();
    subscriptions_.setDeliveryThread(readerId_);
}

SimBleDevice::~SimBleDevice() {
    close();
    if (reader_.joinable()) {
        // A thread cannot join itself, so destruction on the reader thread detaches it. A
        // std::thread destroyed while still joinable would end the process.
        if (readerId_ == std::this_thread::get_id()) reader_.detach();
        else reader_.join();
    }
}

void SimBleDevice::close() {
    std::lock_guard closeLock(closeMutex_);
    if (closed_) return;
    closed_ = true;
    // Set before the shutdown, so the reader it wakes already sees an intended close and does not
    // report a lost link.
    closing_ = true;
    ::shutdown(link_.get(), SHUT_RDWR);  // wakes the reader, which marks the link down
    if (readerId_ != std::this_thread::get_id() && reader_.joinable()) reader_.join();
}

sim::Bytes SimBleDevice::request(link::Op op, sim::Bytes body) {
    std::unique_lock lock(mutex_);
    if (linkDown_) throw PlatformError(error_code::kDeviceNotConnected, "the device link is closed");
    const std::uint32_t id = nextRequestId_++;
    // Opens the empty slot before sending, because the answer may arrive before this thread takes
    // the lock again.
    pending_[id];
    const sim::Bytes message = link::encode(link::Request{op, id, std::move(body)});
    lock.unlock();
    ssize_t sent = -1;
    do {
        // MSG_NOSIGNAL turns a write to a closed link into an error return instead of a SIGPIPE
        // that could end the process.
        sent = ::send(link_.get(), message.data(), message.size(), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    lock.lock();
    if (sent < 0) {
        pending_.erase(id);
        throw PlatformError(error_code::kDeviceNotConnected, "the device link is closed");
    }
    answered_.wait_for(lock, timings_.gattOperationWait, [&] { return pending_[id].has_value() || linkDown_; });
    // The answer is looked at before linkDown_, so one that arrived just before the link closed is
    // still returned. The slot is removed on every outcome.
    std::optional<link::Response> response = std::move(pending_[id]);
    pending_.erase(id);
    if (!response) {
        if (linkDown_)
            throw PlatformError(error_code::kDeviceNotConnected, "the device link closed during the operation");
        throw PlatformError(error_code::kTimeout, "the device did not answer in time");
    }
    if (response->error != 0) throw PlatformError(response->error, "the device refused the operation");
    return std::move(response->body);
}

void SimBleDevice::readLoop() {
    std::vector<std::uint8_t> buffer(link::kMaxMessage);
    for (;;) {
        const ssize_t n = ::recv(link_.get(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // Zero means the other end closed or close() shut the socket down; either way the loop is
        // over.
        if (n <= 0) break;
        auto message = link::decodeFromDevice(std::span(buffer.data(), static_cast<std::size_t>(n)));
        if (!message) continue;
        if (auto* notification = std::get_if<link::Notification>(&*message)) {
            // Handlers run here, on the only thread that reads answers. A request made from inside
            // one cannot be answered while it waits and ends in kTimeout.
            subscriptions_.deliver(notification->handle, notification->value);
            continue;
        }
        auto& response = std::get<link::Response>(*message);
        std::lock_guard lock(mutex_);
        // The answer to a request that has already timed out finds no slot and is dropped.
        if (auto it = pending_.find(response.id); it != pending_.end()) it->second = std::move(response);
        answered_.notify_all();
    }
    {
        std::lock_guard lock(mutex_);
        linkDown_ = true;
        // Wakes every waiting request at once, so none sits out its full wait on a dead link.
        // Later requests fail at their first check.
        answered_.notify_all();
    }
    if (closing_) return;
    std::function<void()> linkLost;
    {
        std::lock_guard lock(linkLostMutex_);
        // Taken out under the lock but called after it is released, so the handler may itself call
        // setLinkLostHandler.
        linkLost = std::move(linkLost_);
    }
    if (linkLost) linkLost();
}

void SimBleDevice::setLinkLostHandler(std::function<void()> handler) {
    std::lock_guard lock(linkLostMutex_);
    linkLost_ = std::move(handler);
}

SubscriptionId SimBleDevice::subscribe(const GattCharacteristic& characteristic, NotificationHandler handler) {
    return subscriptions_.subscribe(characteristic.handle, std::move(handler));
}

void SimBleDevice::unsubscribe(SubscriptionId id) { subscriptions_.unsubscribe(id); }

bool SimBleDevice::isPaired() {
    const sim::Bytes body = request(link::Op::DeviceInfo, {});
    // An empty answer reads as not paired, whereas the other operations raise an error for it.
    return !body.empty() && body[0] != 0;
}

std::int32_t SimBleDevice::pair() { return int32Of(request(link::Op::Pair, {})); }

std::int32_t SimBleDevice::requestAccess() { return int32Of(request(link::Op::RequestAccess, {})); }

GattResult<GattService> SimBleDevice::services() {
    const sim::Bytes body = request(link::Op::Services, {});
    GattResult<GattService> result{statusOf(body), {}};
    const std::size_t count = body.size() >= 2 ? body[1] : 0;
    // Byte 0 is the status, byte 1 the count, and each record has 18 bytes: a two-byte handle and
    // a 16-byte UUID. A count larger than the data is cut to whole records: count 2 in 30 bytes
    // gives one service, since the second would need 38.
    for (std::size_t i = 0, at = 2; i < count && at + 18 <= body.size(); ++i, at += 18) {
        GattService service;
        service.handle = sim::readU16le(body, at);
        std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at + 2), 16, service.uuid.begin());
        result.items.push_back(service);
    }
    return result;
}

GattResult<GattCharacteristic> SimBleDevice::characteristics(const GattService& service) {
    const sim::Bytes body = request(link::Op::Characteristics, handleBody(service.handle));
    GattResult<GattCharacteristic> result{statusOf(body), {}};
    const std::size_t count = body.size() >= 2 ? body[1] : 0;
    // The same layout with four property bytes after the UUID, so records are 22 bytes long and
    // two of them need a body of 46.
    for (std::size_t i = 0, at = 2; i < count && at + 22 <= body.size(); ++i, at += 22) {
        GattCharacteristic characteristic;
        characteristic.handle = sim::readU16le(body, at);
        std::copy_n(body.begin() + static_cast<std::ptrdiff_t>(at + 2), 16, characteristic.uuid.begin());
        characteristic.properties = sim::readU32le(body, at + 18);
        result.items.push_back(characteristic);
    }
    return result;
}

GattStatus SimBleDevice::writeClientConfiguration(const GattCharacteristic& characteristic, ClientConfiguration value) {
    sim::Bytes body = handleBody(characteristic.handle);
    body.push_back(static_cast<std::uint8_t>(value));
    return statusOf(request(link::Op::WriteDescriptor, std::move(body)));
}

GattStatus SimBleDevice::writeWithResponse(const GattCharacteristic& characteristic,
                                           std::span<const std::uint8_t> value) {
    // The value follows the two handle bytes with no length field; its length is whatever remains
    // of the body.
    sim::Bytes body = handleBody(characteristic.handle);
    body.insert(body.end(), value.begin(), value.end());
    return statusOf(request(link::Op::Write, std::move(body)));
}

}  // namespace ostrelle::platform
