#pragma once
// A scripted Bluetooth LE headset behind a scripted platform, for the adapter and listener tests.
//
// The test builds a FakeHeadset (its services and characteristics, the status or platform error of
// each operation, its pairing state) and keeps a share of it; FakeBluetoothPlatform opens a
// FakeBleDevice over it for each openBleDevice of its address. Every operation is written to the
// headset's operation record in order ("services", "write 0x0021 099a0332", "unsubscribe #1", ...),
// including the device's destruction.
//
// notify() delivers a value to the handlers subscribed to a characteristic on the calling thread, so
// a test picks the delivering thread. Unsubscribing waits for a delivery of that subscription running
// on another thread and returns at once from inside the handler itself. Closing a device does not
// drop its subscriptions here, so a test sees whether the caller removed them; destroying it does
// (after waiting for deliveries in progress on other threads, as a backend joins its delivery thread).
// fireLinkLost() ends the link of the newest open device by itself and calls its link-lost handler on
// the calling thread.
#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "platform/bluetooth_platform.hpp"

namespace ostrelle::test {

using Bytes = std::vector<std::uint8_t>;

// "0000180f-0000-1000-8000-00805f9b34fb" (braces and dashes optional) as a platform UUID.
inline platform::Uuid uuidOf(const std::string& text) {
    std::string digits;
    for (const char c : text)
        if (c != '-' && c != '{' && c != '}') digits += c;
    if (digits.size() != 32) throw std::invalid_argument("a UUID has 32 hexadecimal digits: " + text);
    platform::Uuid uuid{};
    for (std::size_t i = 0; i < 16; ++i)
        uuid[i] = static_cast<std::uint8_t>(std::stoi(digits.substr(i * 2, 2), nullptr, 16));
    return uuid;
}

inline std::string hexText(const Bytes& bytes) {
    std::string text;
    for (const std::uint8_t byte : bytes) text += fmt::format("{:02x}", byte);
    return text;
}

// What one call of an operation does: answer a status, or raise a platform error with a code.
struct Step {
    platform::GattStatus status = platform::GattStatus::Success;
    std::optional<std::uint32_t> thrown;
};
inline Step answers(platform::GattStatus status) { return Step{status, std::nullopt}; }
inline Step raises(std::uint32_t code) { return Step{platform::GattStatus::Success, code}; }

struct FakeCharacteristic {
    std::uint16_t handle = 0;
    std::string uuid;
    std::uint32_t properties = 0;
    Step clientConfiguration;  // the answer to its descriptor write
};

struct FakeService {
    std::uint16_t handle = 0;
    std::string uuid;
    std::vector<FakeCharacteristic> characteristics;
    Step characteristicsStep;  // the answer to the characteristics request
};

class FakeBleDevice;

class FakeHeadset {
public:
    explicit FakeHeadset(std::vector<FakeService> services = {}) : services_(std::move(services)) {}

    // ---- Script (set before the adapter uses the headset, or under the test's own ordering) ----
    // Answers to successive service requests; Success once they run out.
    void scriptServices(std::deque<Step> steps) {
        std::lock_guard lock(mutex_);
        serviceSteps_ = std::move(steps);
    }
    // Answers to successive writes on one characteristic; Success once they run out.
    void scriptWrites(std::uint16_t handle, std::deque<Step> steps) {
        std::lock_guard lock(mutex_);
        writeSteps_[handle] = std::move(steps);
    }
    void setPaired(bool paired) {
        std::lock_guard lock(mutex_);
        paired_ = paired;
    }
    void setPairingStatus(std::int32_t status) {
        std::lock_guard lock(mutex_);
        pairingStatus_ = status;
    }
    void failPairingStateRead(std::uint32_t code) {
        std::lock_guard lock(mutex_);
        pairingStateError_ = code;
    }
    void failPairing(std::uint32_t code) {
        std::lock_guard lock(mutex_);
        pairingError_ = code;
    }
    // Runs on the writing thread after each write has been recorded (before its answer returns).
    void onWrite(std::function<void(std::uint16_t handle, const Bytes& value)> hook) {
        std::lock_guard lock(mutex_);
        writeHook_ = std::move(hook);
    }

    // ---- What happened ----
    std::vector<std::string> operations() const {
        std::lock_guard lock(mutex_);
        return operations_;
    }
    std::size_t countOf(const std::string& operation) const {
        const auto ops = operations();
        return static_cast<std::size_t>(std::count(ops.begin(), ops.end(), operation));
    }
    // The recorded operations that start with prefix, in order.
    std::vector<std::string> operationsStartingWith(const std::string& prefix) const {
        std::vector<std::string> matching;
        for (const auto& op : operations())
            if (op.rfind(prefix, 0) == 0) matching.push_back(op);
        return matching;
    }
    void clearOperations() {
        std::lock_guard lock(mutex_);
        operations_.clear();
    }
    std::size_t subscriptionCount() const {
        std::lock_guard lock(mutex_);
        return subscriptions_.size();
    }
    std::size_t openDevices() const {
        std::lock_guard lock(mutex_);
        return devices_.size();
    }
    // A device was destroyed from inside one of its own notification handlers.
    bool destroyedFromItsOwnHandler() const {
        std::lock_guard lock(mutex_);
        return destroyedFromOwnHandler_;
    }

    // ---- The headset's side ----
    // Delivers value to every handler now subscribed to the characteristic, on this thread; answers how
    // many handlers ran.
    int notify(std::uint16_t handle, const Bytes& value) {
        std::vector<platform::SubscriptionId> targets;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [id, subscription] : subscriptions_)
                if (subscription.handle == handle) targets.push_back(id);
        }
        int delivered = 0;
        for (const platform::SubscriptionId id : targets) {
            platform::NotificationHandler handler;
            const FakeBleDevice* owner = nullptr;
            {
                std::lock_guard lock(mutex_);
                const auto found = subscriptions_.find(id);
                if (found == subscriptions_.end()) continue;  // unsubscribed meanwhile
                handler = found->second.handler;
                owner = found->second.owner;
                inFlight_.push_back({id, owner, std::this_thread::get_id()});
            }
            const FakeBleDevice* previous = std::exchange(deliveringFor(), owner);
            try {
                handler(value);
            } catch (...) {
                // Dropped, as on the platform's delivery thread.
            }
            deliveringFor() = previous;
            {
                std::lock_guard lock(mutex_);
                const auto mine = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const InFlight& entry) {
                    return entry.id == id && entry.thread == std::this_thread::get_id();
                });
                if (mine != inFlight_.end()) inFlight_.erase(mine);
            }
            deliveryDone_.notify_all();
            ++delivered;
        }
        return delivered;
    }

    // Ends the link of the newest open device by itself: its later operations raise kDeviceNotConnected
    // and its link-lost handler runs on this thread. False when no device is open or it has no handler.
    bool fireLinkLost();

private:
    friend class FakeBleDevice;

    struct Subscription {
        std::uint16_t handle;
        platform::NotificationHandler handler;
        const FakeBleDevice* owner;
    };
    struct InFlight {
        platform::SubscriptionId id;
        const FakeBleDevice* owner;
        std::thread::id thread;
    };

    static const FakeBleDevice*& deliveringFor() {
        thread_local const FakeBleDevice* device = nullptr;
        return device;
    }

    void record(std::string operation) {  // needs mutex_
        operations_.push_back(std::move(operation));
    }
    const FakeCharacteristic* findCharacteristic(std::uint16_t handle) const {  // needs mutex_
        for (const auto& service : services_)
            for (const auto& characteristic : service.characteristics)
                if (characteristic.handle == handle) return &characteristic;
        return nullptr;
    }

    mutable std::mutex mutex_;
    std::condition_variable deliveryDone_;
    std::vector<FakeService> services_;
    std::deque<Step> serviceSteps_;
    std::map<std::uint16_t, std::deque<Step>> writeSteps_;
    std::function<void(std::uint16_t, const Bytes&)> writeHook_;
    bool paired_ = true;
    std::int32_t pairingStatus_ = platform::pairing_status::kPaired;
    std::optional<std::uint32_t> pairingStateError_;
    std::optional<std::uint32_t> pairingError_;

    std::vector<std::string> operations_;
    std::map<platform::SubscriptionId, Subscription> subscriptions_;
    platform::SubscriptionId nextSubscription_ = 1;
    std::vector<InFlight> inFlight_;
    std::vector<FakeBleDevice*> devices_;  // open devices, oldest first
    bool destroyedFromOwnHandler_ = false;
};

class FakeBleDevice final : public platform::BleDevice {
public:
    FakeBleDevice(std::uint64_t address, std::shared_ptr<FakeHeadset> headset)
        : address_(address), headset_(std::move(headset)) {
        std::lock_guard lock(headset_->mutex_);
        headset_->devices_.push_back(this);
    }

    ~FakeBleDevice() override {
        FakeHeadset& h = *headset_;
        std::unique_lock lock(h.mutex_);
        if (FakeHeadset::deliveringFor() == this) h.destroyedFromOwnHandler_ = true;
        h.record("destroy");
        for (auto it = h.subscriptions_.begin(); it != h.subscriptions_.end();) {
            it = it->second.owner == this ? h.subscriptions_.erase(it) : std::next(it);
        }
        h.deliveryDone_.wait(lock, [&] {
            return std::none_of(h.inFlight_.begin(), h.inFlight_.end(), [&](const FakeHeadset::InFlight& entry) {
                return entry.owner == this && entry.thread != std::this_thread::get_id();
            });
        });
        h.devices_.erase(std::remove(h.devices_.begin(), h.devices_.end(), this), h.devices_.end());
    }

    std::uint64_t address() const override { return address_; }

    bool isPaired() override {
        std::lock_guard lock(headset_->mutex_);
        ensureUp("isPaired");
        if (headset_->pairingStateError_)
            throw platform::PlatformError(*headset_->pairingStateError_, "pairing state unreadable");
        return headset_->paired_;
    }
    std::int32_t pair() override {
        std::lock_guard lock(headset_->mutex_);
        ensureUp("pair");
        if (headset_->pairingError_) throw platform::PlatformError(*headset_->pairingError_, "pairing failed");
        return headset_->pairingStatus_;
    }
    std::int32_t requestAccess() override {
        std::lock_guard lock(headset_->mutex_);
        ensureUp("requestAccess");
        return 0;
    }
    platform::GattResult<platform::GattService> services() override {
        std::lock_guard lock(headset_->mutex_);
        ensureUp("services");
        const Step step = takeStep(headset_->serviceSteps_);
        if (step.thrown) throw platform::PlatformError(*step.thrown, "services");
        platform::GattResult<platform::GattService> result{step.status, {}};
        if (step.status == platform::GattStatus::Success)
            for (const auto& service : headset_->services_)
                result.items.push_back({service.handle, uuidOf(service.uuid)});
        return result;
    }
    platform::GattResult<platform::GattCharacteristic> characteristics(const platform::GattService& service) override {
        std::lock_guard lock(headset_->mutex_);
        ensureUp(fmt::format("characteristics 0x{:04x}", service.handle));
        for (const auto& fake : headset_->services_) {
            if (fake.handle != service.handle) continue;
            if (fake.characteristicsStep.thrown)
                throw platform::PlatformError(*fake.characteristicsStep.thrown, "characteristics");
            platform::GattResult<platform::GattCharacteristic> result{fake.characteristicsStep.status, {}};
            if (result.status == platform::GattStatus::Success)
                for (const auto& c : fake.characteristics)
                    result.items.push_back({c.handle, uuidOf(c.uuid), c.properties});
            return result;
        }
        return {platform::GattStatus::ProtocolError, {}};
    }
    platform::GattStatus writeClientConfiguration(const platform::GattCharacteristic& characteristic,
                                                  platform::ClientConfiguration value) override {
        std::lock_guard lock(headset_->mutex_);
        ensureUp(fmt::format("configure 0x{:04x} {}", characteristic.handle, static_cast<int>(value)));
        const FakeCharacteristic* fake = headset_->findCharacteristic(characteristic.handle);
        if (!fake) return platform::GattStatus::ProtocolError;
        if (fake->clientConfiguration.thrown)
            throw platform::PlatformError(*fake->clientConfiguration.thrown, "descriptor write");
        return fake->clientConfiguration.status;
    }
    platform::GattStatus writeWithResponse(const platform::GattCharacteristic& characteristic,
                                           std::span<const std::uint8_t> value) override {
        const Bytes bytes(value.begin(), value.end());
        std::function<void(std::uint16_t, const Bytes&)> hook;
        Step step;
        {
            std::lock_guard lock(headset_->mutex_);
            ensureUp(fmt::format("write 0x{:04x} {}", characteristic.handle, hexText(bytes)));
            step = takeStep(headset_->writeSteps_[characteristic.handle]);
            hook = headset_->writeHook_;
        }
        if (hook) hook(characteristic.handle, bytes);
        if (step.thrown) throw platform::PlatformError(*step.thrown, "write");
        return step.status;
    }
    platform::SubscriptionId subscribe(const platform::GattCharacteristic& characteristic,
                                       platform::NotificationHandler handler) override {
        std::lock_guard lock(headset_->mutex_);
        const platform::SubscriptionId id = headset_->nextSubscription_++;
        headset_->record(fmt::format("subscribe 0x{:04x} #{}", characteristic.handle, id));
        headset_->subscriptions_[id] = {characteristic.handle, std::move(handler), this};
        return id;
    }
    void unsubscribe(platform::SubscriptionId id) override {
        std::unique_lock lock(headset_->mutex_);
        headset_->record(fmt::format("unsubscribe #{}", id));
        headset_->subscriptions_.erase(id);
        headset_->deliveryDone_.wait(lock, [&] {
            return std::none_of(headset_->inFlight_.begin(), headset_->inFlight_.end(),
                                [&](const FakeHeadset::InFlight& entry) {
                                    return entry.id == id && entry.thread != std::this_thread::get_id();
                                });
        });
    }
    void close() override {
        std::lock_guard lock(headset_->mutex_);
        headset_->record("close");
        closed_ = true;
    }
    void setLinkLostHandler(std::function<void()> handler) override {
        std::lock_guard lock(headset_->mutex_);
        headset_->record("setLinkLostHandler");
        linkLost_ = std::move(handler);
    }

private:
    friend class FakeHeadset;

    // Records the operation, then raises kDeviceNotConnected when the link is gone. Needs the mutex.
    void ensureUp(std::string operation) {
        headset_->record(std::move(operation));
        if (closed_ || lost_) throw platform::PlatformError(platform::error_code::kDeviceNotConnected, "not connected");
    }
    static Step takeStep(std::deque<Step>& steps) {
        if (steps.empty()) return {};
        Step step = steps.front();
        steps.pop_front();
        return step;
    }

    const std::uint64_t address_;
    std::shared_ptr<FakeHeadset> headset_;
    bool closed_ = false;  // under the headset's mutex
    bool lost_ = false;
    std::function<void()> linkLost_;
};

inline bool FakeHeadset::fireLinkLost() {
    std::function<void()> handler;
    FakeBleDevice* device = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (devices_.empty()) return false;
        device = devices_.back();
        device->lost_ = true;
        record("link lost");
        handler = device->linkLost_;
        // Held like a delivery, so destroying the device waits for the handler.
        inFlight_.push_back({0, device, std::this_thread::get_id()});
    }
    if (handler) handler();
    {
        std::lock_guard lock(mutex_);
        const auto mine = std::find_if(inFlight_.begin(), inFlight_.end(), [&](const InFlight& entry) {
            return entry.id == 0 && entry.owner == device && entry.thread == std::this_thread::get_id();
        });
        if (mine != inFlight_.end()) inFlight_.erase(mine);
    }
    deliveryDone_.notify_all();
    return static_cast<bool>(handler);
}

class FakeBluetoothPlatform final : public platform::BluetoothPlatform {
public:
    explicit FakeBluetoothPlatform(platform::PlatformTimings timings = {}) : timings_(timings) {}

    void addHeadset(std::uint64_t address, std::shared_ptr<FakeHeadset> headset) {
        std::lock_guard lock(mutex_);
        headsets_[address] = std::move(headset);
    }
    void setAdapters(std::vector<platform::BluetoothAdapterInfo> adapters) {
        std::lock_guard lock(mutex_);
        adapters_ = std::move(adapters);
    }
    void failAdapterList(std::uint32_t code) {
        std::lock_guard lock(mutex_);
        adapterListError_ = code;
    }
    void failOpen(std::uint32_t code) {
        std::lock_guard lock(mutex_);
        openError_ = code;
    }
    std::vector<std::uint64_t> openedAddresses() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }

    const platform::PlatformTimings& timings() const override { return timings_; }
    std::vector<platform::BluetoothDeviceRecord> listDevices() override { return {}; }
    std::vector<platform::BluetoothAdapterInfo> adapters() override {
        std::lock_guard lock(mutex_);
        if (adapterListError_) throw platform::PlatformError(*adapterListError_, "adapter list");
        return adapters_;
    }
    platform::RfcommConnection connectRfcomm(std::uint64_t, int) override {
        return {platform::SocketHandle{}, ECONNREFUSED};
    }
    std::unique_ptr<platform::BleDevice> openBleDevice(std::uint64_t address) override {
        std::shared_ptr<FakeHeadset> headset;
        {
            std::lock_guard lock(mutex_);
            opened_.push_back(address);
            if (openError_) throw platform::PlatformError(*openError_, "device lookup");
            const auto found = headsets_.find(address);
            if (found == headsets_.end()) return nullptr;
            headset = found->second;
        }
        return std::make_unique<FakeBleDevice>(address, std::move(headset));
    }

private:
    platform::PlatformTimings timings_;
    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<FakeHeadset>> headsets_;
    std::vector<platform::BluetoothAdapterInfo> adapters_;
    std::optional<std::uint32_t> adapterListError_;
    std::optional<std::uint32_t> openError_;
    std::vector<std::uint64_t> opened_;
};

// The main model as it shows itself over LE: a standard battery service with one notifying level and a
// vendor service with a command characteristic (read, write, notify) and a data characteristic (notify).
constexpr std::uint16_t kBatteryLevel = 0x0012;
constexpr std::uint16_t kVendorCommand = 0x0021;
constexpr std::uint16_t kVendorData = 0x0023;
constexpr const char* kBatteryServiceUuid = "0000180f-0000-1000-8000-00805f9b34fb";
constexpr const char* kBatteryLevelUuid = "00002a19-0000-1000-8000-00805f9b34fb";
constexpr const char* kVendorServiceUuid = "00001100-d102-11e1-9b23-00025b00a5a5";
constexpr const char* kVendorCommandUuid = "00001101-d102-11e1-9b23-00025b00a5a5";
constexpr const char* kVendorDataUuid = "00001102-d102-11e1-9b23-00025b00a5a5";

inline std::vector<FakeService> mainModelServices() {
    using namespace platform::gatt_property;
    return {
        {0x0010, kBatteryServiceUuid, {{kBatteryLevel, kBatteryLevelUuid, kRead | kNotify, {}}}, {}},
        {0x0020,
         kVendorServiceUuid,
         {{kVendorCommand, kVendorCommandUuid, kRead | kWrite | kNotify, {}},
          {kVendorData, kVendorDataUuid, kNotify, {}}},
         {}},
    };
}

}  // namespace ostrelle::test
