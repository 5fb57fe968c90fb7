/*
 * Connects to one device at a time over Bluetooth Low Energy, through the platform layer. The
 * expected order is connectToDeviceById, then setupGattServices, which fills the characteristic
 * lists, then subscribeToNotifications and sendCommand, which read them. The device sits in a
 * shared record that methods copy out under deviceMutex_, so it stays alive while another thread
 * disconnects; the lists have listsMutex_ and the callbacks callbackMutex_. Platform calls and
 * callbacks run with none of these locks held. A record given up from inside a notification is set
 * aside and destroyed later.
 */
#include "transport/ble_adapter.hpp"

#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <thread>

#include "logging/logger.hpp"
#include "platform/platform_error.hpp"

namespace ostrelle {

namespace {

using platform::GattStatus;
using platform::PlatformError;
using platform::hexCode;

// Matched against the text from guidToString, so it has to stay in lower case and keep the dash.
constexpr const char* kVendorServiceMark = "d102-11e1";
constexpr int kConnectAttempts = 3;

// The adapter whose notification this thread is delivering, if any.
thread_local const BLEAdapter* notifyingAdapter = nullptr;

// Marks this thread as delivering a notification of an adapter for as long as the object lives,
// also when the callback throws. The earlier value is put back, so a notification delivered inside
// another one does not clear the outer mark.
class DeliveringNotification {
public:
    explicit DeliveringNotification(const BLEAdapter* adapter) : previous_(notifyingAdapter) {
        notifyingAdapter = adapter;
    }
    ~DeliveringNotification() { notifyingAdapter = previous_; }
    DeliveringNotification(const DeliveringNotification&) = delete;
    DeliveringNotification& operator=(const DeliveringNotification&) = delete;

private:
    const BLEAdapter* previous_;
};

// Asking for access is only an attempt: a platform error is dropped and the pairing or the retried
// write goes on. Other exceptions pass through.
void requestAccessIgnoringTheAnswer(platform::BleDevice& device) {
    try {
        device.requestAccess();
    } catch (const PlatformError&) {
    }
}

}  // namespace

// Asks for the radios only to log them; the answer is not kept, and a failure here does not stop
// the construction, so an adapter object exists even on a system without Bluetooth.
BLEAdapter::BLEAdapter(std::shared_ptr<platform::BluetoothPlatform> platform) : platform_(std::move(platform)) {
    logInfo("BLEAdapter: constructor called");
    try {
        try {
            const std::vector<platform::BluetoothAdapterInfo> radios = platform_->adapters();
            if (radios.empty()) {
                logInfo("BLEAdapter: no Bluetooth adapters found on this system");
            } else {
                logInfo("BLEAdapter: found " + std::to_string(radios.size()) + " Bluetooth adapter(s)");
                const platform::BluetoothAdapterInfo& radio = radios.front();
                logInfo(std::string("BLEAdapter: adapter capabilities — ") +
                        (radio.lowEnergySupported ? "BLE supported" : "no BLE") + ", " +
                        (radio.centralRoleSupported ? "Central role supported" : "no Central role"));
            }
        } catch (const PlatformError& error) {
            logInfo("BLEAdapter: error checking BT availability: 0x" + hexCode(error.code()));
        }
        logInfo("BLEAdapter: constructor completed");
    } catch (const PlatformError& error) {
        logInfo("BLEAdapter: WinRT error in constructor: 0x" + hexCode(error.code()));
    } catch (const std::exception& error) {
        logInfo(std::string("BLEAdapter: exception in constructor: ") + error.what());
    } catch (...) {
        logInfo("BLEAdapter: unknown exception in constructor");
    }
}

// Disconnects first, as that unsubscribes the handlers that point at this object. The retired
// records are moved out under the lock and destroyed after it is released.
BLEAdapter::~BLEAdapter() {
    disconnect();
    std::vector<std::shared_ptr<ConnectedDevice>> retired;
    {
        std::lock_guard lock(deviceMutex_);
        retired.swap(retiredDevices_);
    }
}

bool BLEAdapter::initialize() {
    // The platform layer needs no set-up of its own on this system.
    logInfo("BLEAdapter: initialising...");
    logInfo("BLEAdapter: initialised successfully");
    return true;
}

void BLEAdapter::setDataCallback(DataCallback callback) {
    // Held by shared pointer so that handleNotification can take it under the lock and call it
    // without: a callback replaced meanwhile lives until the running call ends.
    auto shared = std::make_shared<const DataCallback>(std::move(callback));
    std::lock_guard lock(callbackMutex_);
    dataCallback_ = std::move(shared);
}

void BLEAdapter::setLinkLostCallback(std::function<void()> callback) {
    std::lock_guard lock(callbackMutex_);
    linkLostCallback_ = std::move(callback);
}

// The copy keeps the record alive after the lock is gone, so a caller can finish with a device
// another thread has just disconnected; that device may by then be closed.
std::shared_ptr<BLEAdapter::ConnectedDevice> BLEAdapter::device() const {
    std::lock_guard lock(deviceMutex_);
    return connectedDevice_;
}

// The new device replaces the old one only after it has been opened, so a failed open leaves the
// current connection as it was. Pairing comes last, and an answer of false from it is not fatal.
bool BLEAdapter::connectToDeviceById(std::uint64_t address) {
    logInfo("BLEAdapter: connectToDeviceById — attempt 1 of " + std::to_string(kConnectAttempts));
    try {
        std::unique_ptr<platform::BleDevice> opened = platform_->openBleDevice(address);
        if (!opened) {
            logInfo("BLEAdapter: failed to get BluetoothLEDevice for address");
            return false;
        }
        auto record = std::make_shared<ConnectedDevice>();
        record->bleDevice = std::move(opened);
        record->isConnected = true;
        // A weak pointer, because the record owns the device and the device keeps this handler: a
        // shared one would be a cycle that never frees either.
        record->bleDevice->setLinkLostHandler([this, weak = std::weak_ptr<ConnectedDevice>(record)] {
            const std::shared_ptr<ConnectedDevice> lost = weak.lock();
            if (!lost || device() != lost) return;  // not the device in use any more
            // From here sendCommand refuses to write, though the record stays in place until
            // disconnect or the next connect.
            lost->isConnected = false;
            std::function<void()> callback;
            {
                std::lock_guard lock(callbackMutex_);
                callback = linkLostCallback_;
            }
            if (callback) callback();
        });
        std::shared_ptr<ConnectedDevice> previous;
        std::vector<platform::SubscriptionId> previousSubscriptions;
        std::vector<std::shared_ptr<ConnectedDevice>> retired;  // released below, outside the lock
        {
            std::lock_guard lock(deviceMutex_);
            // Device and subscriptions change under one lock, since the ids belong to that device
            // and are needed to unsubscribe from it.
            previous = std::exchange(connectedDevice_, record);
            previousSubscriptions = std::exchange(subscriptions_, {});
            // Inside a notification of this adapter one of the retired records may own the handler
            // now running, so they are left for a later connect or the destructor.
            if (notifyingAdapter != this) retired.swap(retiredDevices_);
        }
        releaseDevice(std::move(previous), std::move(previousSubscriptions));
        retired.clear();
        if (!pairAndAuthenticate()) logInfo("BLEAdapter: pairing failed, continuing with connection...");
        // No session object here: the platform keeps the link up for as long as the device is open.
        logInfo("BLEAdapter: device connected successfully");
        return true;
    } catch (const std::exception& error) {
        logInfo(std::string("BLEAdapter: exception in connectToDeviceById: ") + error.what());
        return false;
    }
}

bool BLEAdapter::pairAndAuthenticate() {
    const std::shared_ptr<ConnectedDevice> record = device();
    if (!record || !record->bleDevice) return false;
    platform::BleDevice& bleDevice = *record->bleDevice;
    try {
        if (bleDevice.isPaired()) {  // a platform error here reaches the caller
            logInfo("BLEAdapter: device is already paired");
            requestAccessIgnoringTheAnswer(bleDevice);
            return true;
        }
        try {
            logInfo("BLEAdapter: attempting to pair with device (Custom ConfirmOnly)...");
            const std::int32_t status = bleDevice.pair();
            logInfo("BLEAdapter: pairing result status: " + std::to_string(status));
            if (status != platform::pairing_status::kPaired && status != platform::pairing_status::kAlreadyPaired) {
                logInfo("BLEAdapter: pairing failed with status: " + std::to_string(status));
                return false;
            }
            logInfo("BLEAdapter: successfully paired with device");
            requestAccessIgnoringTheAnswer(bleDevice);
            return true;
        } catch (const PlatformError& error) {
            logInfo("BLEAdapter: WinRT error during pairing: 0x" + hexCode(error.code()));
        } catch (const std::exception& error) {
            logInfo(std::string("BLEAdapter: pairing exception: ") + error.what());
        }
    } catch (const std::exception& error) {
        logInfo(std::string("BLEAdapter: exception in pairAndAuthenticate: ") + error.what());
    }
    return false;
}

// Goes through the services and sorts their characteristics into three lists: writable ones of the
// vendor service, those that notify from any service, and a text record of all. The lists are
// built locally and published together under the lock, which is thus not held during the Bluetooth
// requests.
bool BLEAdapter::setupGattServices() {
    const std::shared_ptr<ConnectedDevice> record = device();
    if (!record) {
        logInfo("BLEAdapter: cannot set up GATT services — no device initialised");
        return false;
    }
    if (!record->bleDevice) {
        logInfo("BLEAdapter: device reference is null");
        return false;
    }
    platform::BleDevice& bleDevice = *record->bleDevice;
    std::vector<platform::GattCharacteristic> writes;
    std::vector<platform::GattCharacteristic> notifies;
    std::vector<CharacteristicInfo> infos;
    // The lists are rebuilt from empty; what was found before an error is kept.
    const auto publish = [&] {
        std::lock_guard lock(listsMutex_);
        writeCharacteristics_ = writes;
        notifyCharacteristics_ = notifies;
        characteristicInfos_ = infos;
    };
    // Empties the lists first, so a failed service request does not leave those of an earlier
    // device in use.
    publish();
    try {
        logInfo("BLEAdapter: retrieving GATT services...");
        platform::GattResult<platform::GattService> services = bleDevice.services();
        if (services.status != GattStatus::Success) {
            logInfo("BLEAdapter: GATT services first attempt failed, retrying...");
            std::this_thread::sleep_for(platform_->timings().gattServicesRetryPause);
            services = bleDevice.services();
            if (services.status != GattStatus::Success) {
                logInfo("BLEAdapter: failed to get GATT services on second attempt");
                return false;
            }
        }
        logInfo("BLEAdapter: found " + std::to_string(services.items.size()) + " services");
        for (const platform::GattService& service : services.items) {
            const std::string serviceText = guidToString(service.uuid);
            const bool vendor = serviceText.find(kVendorServiceMark) != std::string::npos;
            const platform::GattResult<platform::GattCharacteristic> characteristics =
                bleDevice.characteristics(service);
            if (characteristics.status != GattStatus::Success) {
                logTrace("BLEAdapter: could not get characteristics for service " + serviceText);
                // One unreadable service does not fail the set-up; its characteristics are just
                // absent from the lists.
                continue;
            }
            for (const platform::GattCharacteristic& characteristic : characteristics.items) {
                const std::uint32_t properties = characteristic.properties;
                infos.push_back({guidToString(characteristic.uuid), serviceText, propertiesText(properties)});
                if ((properties & platform::gatt_property::kWrite) != 0 && vendor) writes.push_back(characteristic);
                if ((properties & platform::gatt_property::kNotify) != 0) notifies.push_back(characteristic);
            }
        }
        publish();
        logInfo("BLEAdapter: " + std::to_string(writes.size()) + " vendor write chars, " +
                std::to_string(notifies.size()) + " notify chars, " + std::to_string(infos.size()) +
                " total discovered");
        return true;
    } catch (const PlatformError& error) {
        publish();
        logInfo("BLEAdapter: WinRT error in setupGattServices: 0x" + hexCode(error.code()));
    } catch (const std::exception& error) {
        publish();
        logInfo(std::string("BLEAdapter: exception in setupGattServices: ") + error.what());
    }
    return false;
}

// True means the list was worked through, or was empty; it does not mean that a subscription was
// accepted, as a refusal or error on one characteristic is logged and the next is tried.
bool BLEAdapter::subscribeToNotifications() {
    const std::shared_ptr<ConnectedDevice> record = device();
    if (!record || !record->bleDevice) {
        logInfo("BLEAdapter: cannot subscribe — no device object");
        return false;
    }
    platform::BleDevice& bleDevice = *record->bleDevice;
    try {
        std::vector<platform::GattCharacteristic> notifies;
        {
            std::lock_guard lock(listsMutex_);
            notifies = notifyCharacteristics_;
        }
        if (notifies.empty()) {
            logInfo("BLEAdapter: no notification characteristics found, skipping subscriptions");
            return true;
        }
        for (const platform::GattCharacteristic& characteristic : notifies) {
            const std::string name = guidToString(characteristic.uuid);
            // The handler is registered before the descriptor is written, so that a value the headset
            // sends as soon as it may is not lost; a refused subscription takes it away again.
            std::optional<platform::SubscriptionId> id;
            try {
                logTrace("BLEAdapter: subscribing to notifications for " + name);
                id = bleDevice.subscribe(characteristic,
                                         [this](const std::vector<std::uint8_t>& value) { handleNotification(value); });
                const GattStatus status =
                    bleDevice.writeClientConfiguration(characteristic, platform::ClientConfiguration::Notify);
                if (status == GattStatus::ProtocolError || status == GattStatus::AccessDenied) {
                    // The id is emptied before the call, so if unsubscribe throws, the handlers
                    // below do not unsubscribe it again.
                    bleDevice.unsubscribe(*std::exchange(id, std::nullopt));
                    logInfo("BLEAdapter: failed to subscribe to " + name + " (status " +
                            std::to_string(static_cast<int>(status)) + ")");
                    continue;
                }
                bool kept = false;
                {
                    std::lock_guard lock(deviceMutex_);
                    // If the device was replaced or disconnected during the write, its
                    // subscription list has already been taken, and an id added now would go with
                    // the wrong device or never be released.
                    if (connectedDevice_ == record) {
                        subscriptions_.push_back(*id);
                        kept = true;
                    }
                }
                // Done after the lock is released: unsubscribe waits for running handlers, and a
                // handler may need deviceMutex_, for instance through sendCommand.
                if (!kept) bleDevice.unsubscribe(*id);  // disconnected meanwhile
                logTrace("BLEAdapter: subscribed to " + name);
            } catch (const PlatformError& error) {
                if (id) bleDevice.unsubscribe(*id);
                logInfo("BLEAdapter: WinRT error subscribing to " + name + " (0x" + hexCode(error.code()) +
                        ") — skipping");
            } catch (const std::exception& error) {
                if (id) bleDevice.unsubscribe(*id);
                logInfo(std::string("BLEAdapter: exception subscribing to characteristic: ") + error.what());
            }
        }
        return true;
    } catch (const PlatformError& error) {
        logInfo("BLEAdapter: WinRT error in subscribeToNotifications: 0x" + hexCode(error.code()));
    } catch (const std::exception& error) {
        logInfo(std::string("BLEAdapter: exception in subscribeToNotifications: ") + error.what());
    }
    return false;
}

// The mark set here tells releaseDevice and connectToDeviceById that they are being called from
// inside the callback. Platform errors and standard exceptions stop here and are logged.
void BLEAdapter::handleNotification(const std::vector<std::uint8_t>& value) {
    const DeliveringNotification delivering(this);
    try {
        std::shared_ptr<const DataCallback> callback;
        {
            std::lock_guard lock(callbackMutex_);
            callback = dataCallback_;
        }
        if (callback && *callback) (*callback)(value);
    } catch (const PlatformError& error) {
        logInfo("BLEAdapter: WinRT error in handleNotification: 0x" + hexCode(error.code()));
    } catch (const std::exception& error) {
        logInfo(std::string("BLEAdapter: error in handleNotification: ") + error.what());
    }
}

// Writes once and, only on an insufficient-encryption error, asks for access again and writes a
// second time. Another platform error, a standard exception or a status other than Success gives
// false at once, so sendCommand goes on to its next characteristic.
bool BLEAdapter::writeToCharacteristic(platform::BleDevice& bleDevice,
                                       const platform::GattCharacteristic& characteristic,
                                       const std::vector<std::uint8_t>& bytes) {
    try {
        return bleDevice.writeWithResponse(characteristic, bytes) == GattStatus::Success;
    } catch (const PlatformError& error) {
        if (error.code() != platform::error_code::kInsufficientEncryption) {
            logInfo("BLEAdapter: sendCommand hresult_error: 0x" + hexCode(error.code()));
            return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    logInfo("BLEAdapter: sendCommand got Insufficient Encryption — re-requesting access and retrying");
    requestAccessIgnoringTheAnswer(bleDevice);
    try {
        return bleDevice.writeWithResponse(characteristic, bytes) == GattStatus::Success;
    } catch (const PlatformError&) {
    } catch (const std::exception&) {
    }
    return false;
}

// Tries the vendor characteristics in the order found and stops at the first write that succeeds.
// With no connection, an empty list or no success the answer is false.
bool BLEAdapter::sendCommand(const std::vector<std::uint8_t>& bytes) {
    const std::shared_ptr<ConnectedDevice> record = device();
    if (!record || !record->isConnected || !record->bleDevice) return false;
    try {
        std::vector<platform::GattCharacteristic> writes;
        {
            std::lock_guard lock(listsMutex_);
            // Copied so that the lock is not held during the writes, which wait for the device's
            // response.
            writes = writeCharacteristics_;
        }
        for (const platform::GattCharacteristic& characteristic : writes) {
            if (writeToCharacteristic(*record->bleDevice, characteristic, bytes)) return true;
        }
    } catch (const std::exception& error) {
        logInfo(std::string("BLEAdapter: exception in sendCommand: ") + error.what());
    }
    return false;
}

std::string BLEAdapter::getCharacteristicsJson() const {
    std::lock_guard lock(listsMutex_);
    std::string json = "[";
    for (const CharacteristicInfo& info : characteristicInfos_) {
        // Longer than the opening bracket means an entry is already there, so a comma goes between
        // entries but not before the first. Nothing needs escaping: the values are hex digits,
        // dashes, braces and property names.
        if (json.size() > 1) json += ',';
        json += R"({"uuid":")" + info.uuid + R"(","service":")" + info.service + R"(","props":")" + info.props + "\"}";
    }
    return json + "]";
}

// Returns false when there was nothing to disconnect. The record is taken out under the lock, so
// of two threads calling at once one releases the device and the other gets false.
bool BLEAdapter::disconnect() {
    std::shared_ptr<ConnectedDevice> record;
    std::vector<platform::SubscriptionId> subscriptions;
    {
        std::lock_guard lock(deviceMutex_);
        if (!connectedDevice_) return false;
        record = std::exchange(connectedDevice_, nullptr);
        subscriptions = std::exchange(subscriptions_, {});
    }
    try {
        record->isConnected = false;
        releaseDevice(std::move(record), std::move(subscriptions));
        logInfo("BLEAdapter: disconnected");
        return true;
    } catch (const std::exception& error) {
        logInfo(std::string("BLEAdapter: exception in disconnect: ") + error.what());
        return false;
    }
}

void BLEAdapter::releaseDevice(std::shared_ptr<ConnectedDevice> record,
                               std::vector<platform::SubscriptionId> subscriptions) {
    if (!record) return;
    if (record->bleDevice) {
        // Once unsubscribe returns no handler of this device runs any more (except the one calling us).
        for (const platform::SubscriptionId id : subscriptions) record->bleDevice->unsubscribe(id);
        record->bleDevice->close();
    }
    if (notifyingAdapter == this) {
        std::lock_guard lock(deviceMutex_);
        // Called from inside the callback, the record may own the handler still running; dropping
        // the last reference here would destroy that handler under its own call.
        retiredDevices_.push_back(std::move(record));
    }
}

// Accepts six hex pairs, with or without colons or dashes, and otherwise reads the text as one hex
// number. A pair that does not start as a number throws std::invalid_argument, while in the second
// form a text that cannot be read gives 0.
std::uint64_t parseMacAddress(const std::string& text) {
    std::string digits;
    for (const char c : text) {
        if (c != ':' && c != '-') digits += c;
    }
    if (digits.size() == 12) {
        std::uint64_t address = 0;
        for (std::size_t pair = 0; pair < 6; ++pair) {
            int value = 0;
            try {
                value = std::stoi(digits.substr(pair * 2, 2), nullptr, 16);
            } catch (const std::invalid_argument&) {
                throw std::invalid_argument("invalid stoi argument");
            }
            // Shifts the earlier pairs up one byte and adds the next: 00:11:22 grows from 0x00 to
            // 0x0011 to 0x001122.
            address = (address << 8) | static_cast<std::uint64_t>(value & 0xFF);
        }
        return address;
    }
    try {
        return std::stoull(text, nullptr, 16);
    } catch (const std::logic_error&) {  // not a number, or out of range
        std::cerr << "Invalid MAC address format: " << text << std::endl;
        return 0;
    }
}

std::string guidToString(const platform::Uuid& uuid) {
    // Braces, 32 hex digits and 4 dashes make 38 characters, 39 with the terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x}", uuid[0],
                  uuid[1], uuid[2], uuid[3], uuid[4], uuid[5], uuid[6], uuid[7], uuid[8], uuid[9], uuid[10], uuid[11],
                  uuid[12], uuid[13], uuid[14], uuid[15]);
    return text;
}

std::string propertiesText(std::uint32_t properties) {
    std::string text;
    if ((properties & platform::gatt_property::kRead) != 0) text += "Read,";
    if ((properties & platform::gatt_property::kWrite) != 0) text += "Write,";
    if ((properties & platform::gatt_property::kNotify) != 0) text += "Notify,";
    // Each name brings its own comma, so the last one is cut: read and notify give Read,Notify,
    // and none of the three gives an empty text.
    if (!text.empty()) text.pop_back();
    return text;
}

}  // namespace ostrelle
