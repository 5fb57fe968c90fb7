/*
 * Drives one Bluetooth LE device through BlueZ's D-Bus objects. Requests are blocking bus calls
 * that share one cancellable, so that closing or losing the link ends them all. BlueZ's signals
 * update the link state under mutex_ and put notifications and the loss of the link into one
 * queue, which the delivery thread empties in order, running the handlers. GATT handles are
 * translated to object paths through maps filled by discovery, so services must be called before
 * characteristics, and characteristics before any write.
 */
#include "platform/bluez_ble_device.hpp"

#include <pthread.h>

#include <algorithm>

#include "platform/bluez_errors.hpp"
#include "platform/bluez_objects.hpp"
#include "platform/platform_error.hpp"

namespace ostrelle::platform {

namespace {

using namespace std::chrono_literals;
// Bound on the last Disconnect of a close: short, as nothing waits for its answer.
constexpr std::chrono::milliseconds kDisconnectWait = 2'000ms;

// Leaves value untouched when the entry is missing or not a boolean, so the caller's initial value
// acts as the default.
bool variantFlag(GVariant* dictionary, const char* name, bool& value) {
    GVariant* found = g_variant_lookup_value(dictionary, name, G_VARIANT_TYPE_BOOLEAN);
    if (!found) return false;
    value = g_variant_get_boolean(found);
    g_variant_unref(found);
    return true;
}

GVariant* bytesVariant(std::span<const std::uint8_t> bytes) {
    return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
}

}  // namespace

std::unique_ptr<BluezBleDevice> BluezBleDevice::open(std::shared_ptr<BluezBus> bus, std::string path,
                                                     std::uint64_t address, const PlatformTimings& timings) {
    // Owned before connecting, so that a refusal or an exception from connect runs the destructor,
    // which closes the device and ends its thread.
    std::unique_ptr<BluezBleDevice> device(new BluezBleDevice(std::move(bus), std::move(path), address, timings));
    if (!device->connect()) return nullptr;
    return device;
}

BluezBleDevice::BluezBleDevice(std::shared_ptr<BluezBus> bus, std::string path, std::uint64_t address,
                               const PlatformTimings& timings)
    : bus_(std::move(bus)),
      path_(std::move(path)),
      address_(address),
      timings_(timings),
      cancellable_(g_cancellable_new()) {
    delivery_ = std::thread([this] {
        // Linux limits thread names to 15 characters.
        pthread_setname_np(pthread_self(), "ble-delivery");
        deliveryLoop();
    });
    // Kept apart from the thread object, whose own id is reset once it is joined or detached.
    deliveryId_ = delivery_.get_id();
    subscriptions_.setDeliveryThread(deliveryId_);
    // Comes last, when the delivery thread's id is known to subscriptions_, yet before connect
    // asks for the link, so that early property changes aren't missed.
    watchSignals();
}

BluezBleDevice::~BluezBleDevice() {
    close();
    // Still joinable when close ran on the delivery thread, which can't join itself. Destroying a
    // joinable std::thread would end the process.
    if (delivery_.joinable()) {
        if (deliveryId_ == std::this_thread::get_id()) delivery_.detach();
        else delivery_.join();
    }
    g_object_unref(cancellable_);
}

void BluezBleDevice::watchSignals() {
    // The callbacks capture this, so close has to unsubscribe them before the object goes away.
    signalIds_.push_back(bus_->subscribe(bluez::kPropertiesInterface, "PropertiesChanged", nullptr,
                                         [this](const char* path, const char*, const char*, GVariant* parameters) {
                                             onPropertiesChanged(path, parameters);
                                         }));
    signalIds_.push_back(bus_->subscribe(
        bluez::kObjectManagerInterface, "InterfacesRemoved", nullptr,
        [this](const char*, const char*, const char*, GVariant* parameters) { onInterfacesRemoved(parameters); }));
    signalIds_.push_back(bus_->subscribe(
        "org.freedesktop.DBus", "NameOwnerChanged", "org.bluez",
        [this](const char*, const char*, const char*, GVariant* parameters) { onBluezOwnerChanged(parameters); },
        true));
}

// Asks BlueZ for one boolean property of the device; a value of another type reads as false.
// BusCallError is passed on to the caller.
bool BluezBleDevice::deviceFlag(const char* name) {
    VariantPtr reply =
        call(path_, bluez::kPropertiesInterface, "Get", g_variant_new("(ss)", bluez::kDeviceInterface, name),
             G_VARIANT_TYPE("(v)"), timings_.gattOperationWait);
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const bool value = g_variant_is_of_type(boxed, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(boxed);
    g_variant_unref(boxed);
    return value;
}

bool BluezBleDevice::connect() {
    // One deadline covers the connect and the wait for services: with a limit of 10 s and a
    // Connect that takes 4 s, at most 6 s remain for the services.
    const auto deadline = std::chrono::steady_clock::now() + timings_.bleConnectWait;
    try {
        // A link the system had up before (the user connected the headset) stays up after close.
        connectedBefore_ = deviceFlag("Connected");
        call(path_, bluez::kDeviceInterface, "Connect", nullptr, nullptr, timings_.bleConnectWait);
    } catch (const BusCallError& failure) {
        // The device did not answer (out of range, switched off, refusing): nobody at this address.
        if (failure.name == "timeout" || failure.name.rfind("org.bluez.Error.", 0) == 0 ||
            failure.name == "org.freedesktop.DBus.Error.UnknownObject")
            return false;
        // Anything else is a failure of the bus or the service rather than an absent device, so it
        // is raised instead of making open return null.
        throw bluez::platformErrorOf(failure);
    }
    // Resolved already when the device was connected before; otherwise a PropertiesChanged tells.
    try {
        const bool resolved = deviceFlag("ServicesResolved");
        std::lock_guard lock(mutex_);
        // Combined with the old value, because a signal may have reported the services resolved
        // while the reply, holding an older false, was on its way.
        servicesResolved_ = servicesResolved_ || resolved;
    } catch (const BusCallError& failure) {
        throw bluez::platformErrorOf(failure);
    }
    std::unique_lock lock(mutex_);
    // True as soon as the wait ended for any of the three reasons, false only when the deadline
    // passed; this later picks between the two errors.
    const bool resolved =
        stateChanged_.wait_until(lock, deadline, [&] { return servicesResolved_ || linkDown_ || closed_; });
    if (servicesResolved_ && !linkDown_ && !closed_) return true;
    // close takes mutex_ itself, so it must be free by then.
    lock.unlock();
    close();
    if (!resolved) throw PlatformError(error_code::kTimeout, "the device's services were not resolved in time");
    throw PlatformError(error_code::kDeviceNotConnected, "the device link ended while its services were resolved");
}

VariantPtr BluezBleDevice::call(const std::string& path, const char* interface, const char* method,
                                GVariant* parameters, const GVariantType* replyType, std::chrono::milliseconds wait) {
    return bus_->call(path.c_str(), interface, method, parameters, replyType, wait, cancellable_);
}

// Checks the link at the start of an operation only. If the link ends later, the cancelled
// cancellable stops the bus call, and as it is not reset, later calls must be turned away here
// with a clear error.
void BluezBleDevice::requireLink() {
    std::lock_guard lock(mutex_);
    if (closed_ || linkDown_) throw PlatformError(error_code::kDeviceNotConnected, "the device link is closed");
}

bool BluezBleDevice::isPaired() {
    requireLink();
    try {
        // One GetAll brings both properties; one that BlueZ doesn't report leaves its flag false.
        VariantPtr reply =
            call(path_, bluez::kPropertiesInterface, "GetAll", g_variant_new("(s)", bluez::kDeviceInterface),
                 G_VARIANT_TYPE("(a{sv})"), timings_.gattOperationWait);
        GVariant* properties = g_variant_get_child_value(reply.get(), 0);
        bool paired = false;
        bool bonded = false;
        variantFlag(properties, "Paired", paired);
        variantFlag(properties, "Bonded", bonded);
        g_variant_unref(properties);
        return paired || bonded;
    } catch (const BusCallError& failure) {
        throw bluez::platformErrorOf(failure);
    }
}

std::int32_t BluezBleDevice::pair() {
    requireLink();
    try {
        call(path_, bluez::kDeviceInterface, "Pair", nullptr, nullptr, timings_.gattOperationWait);
        return pairing_status::kPaired;
    } catch (const BusCallError& failure) {
        if (failure.name == "org.bluez.Error.AlreadyExists") return pairing_status::kAlreadyPaired;
        const PlatformError error = bluez::platformErrorOf(failure);
        // A timeout or a lost link says nothing about the pairing itself, so it is raised; other
        // failures are reported as a failed pairing.
        if (error.code() == error_code::kTimeout || error.code() == error_code::kDeviceNotConnected) throw error;
        return pairing_status::kFailed;
    }
}

std::int32_t BluezBleDevice::requestAccess() {
    // Linux asks no per-application consent: a paired device may be used.
    requireLink();
    return 0;
}

GattResult<GattService> BluezBleDevice::services() {
    requireLink();
    GattResult<GattService> result;
    try {
        VariantPtr reply = call("/", bluez::kObjectManagerInterface, "GetManagedObjects", nullptr,
                                G_VARIANT_TYPE("(a{oa{sa{sv}}})"), timings_.gattOperationWait);
        const bluez::Objects objects = bluez::readObjects(reply.get());
        // Taken after the bus call has returned, so that signal callbacks aren't held up while
        // BlueZ answers.
        std::lock_guard lock(mutex_);
        // A new discovery replaces the old map, dropping services that are gone. If the call
        // fails, the earlier map stays as it was.
        servicePaths_.clear();
        for (const bluez::Service& service : objects.services) {
            // The reply lists the objects of every device BlueZ manages.
            if (!bluez::pathWithin(service.path, path_)) continue;
            servicePaths_[service.handle] = service.path;
            result.items.push_back(GattService{service.handle, service.uuid});
        }
    } catch (const BusCallError& failure) {
        result.status = bluez::gattStatusOf(failure);
    }
    return result;
}

// Works from the path that services stored for the handle; without an earlier discovery the result
// is ProtocolError.
GattResult<GattCharacteristic> BluezBleDevice::characteristics(const GattService& service) {
    requireLink();
    GattResult<GattCharacteristic> result;
    const std::string parent = servicePath(service.handle);
    if (parent.empty()) {
        result.status = GattStatus::ProtocolError;  // no such service on this device
        return result;
    }
    try {
        VariantPtr reply = call("/", bluez::kObjectManagerInterface, "GetManagedObjects", nullptr,
                                G_VARIANT_TYPE("(a{oa{sa{sv}}})"), timings_.gattOperationWait);
        const bluez::Objects objects = bluez::readObjects(reply.get());
        std::lock_guard lock(mutex_);
        for (const bluez::Characteristic& characteristic : objects.characteristics) {
            if (characteristic.servicePath != parent) continue;
            // Added to the map without clearing it, so that characteristics of services queried
            // one after another remain usable together.
            characteristicPaths_[characteristic.handle] = characteristic.path;
            result.items.push_back(
                GattCharacteristic{characteristic.handle, characteristic.uuid, characteristic.properties});
        }
    } catch (const BusCallError& failure) {
        result.status = bluez::gattStatusOf(failure);
    }
    return result;
}

// Returns a copy, so the caller can use it after the lock is released; an empty string means the
// handle is unknown.
std::string BluezBleDevice::servicePath(std::uint16_t handle) {
    std::lock_guard lock(mutex_);
    const auto it = servicePaths_.find(handle);
    return it == servicePaths_.end() ? std::string() : it->second;
}

std::string BluezBleDevice::characteristicPath(std::uint16_t handle) {
    std::lock_guard lock(mutex_);
    const auto it = characteristicPaths_.find(handle);
    return it == characteristicPaths_.end() ? std::string() : it->second;
}

GattStatus BluezBleDevice::writeClientConfiguration(const GattCharacteristic& characteristic,
                                                    ClientConfiguration value) {
    requireLink();
    const std::string path = characteristicPath(characteristic.handle);
    // The handle was not found by characteristics, so there is no object to call.
    if (path.empty()) return GattStatus::Unreachable;
    try {
        // BlueZ writes the descriptor itself. StartNotify serves both Notify and Indicate, as
        // BlueZ picks the kind from what the characteristic supports.
        call(path, bluez::kCharacteristicInterface, value == ClientConfiguration::None ? "StopNotify" : "StartNotify",
             nullptr, nullptr, timings_.gattOperationWait);
        return GattStatus::Success;
    } catch (const BusCallError& failure) {
        return bluez::gattStatusOf(failure);
    }
}

GattStatus BluezBleDevice::writeWithResponse(const GattCharacteristic& characteristic,
                                             std::span<const std::uint8_t> value) {
    requireLink();
    const std::string path = characteristicPath(characteristic.handle);
    if (path.empty()) return GattStatus::Unreachable;
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    // "request" asks for a write that the device acknowledges, so success means more than that the
    // bytes were sent.
    g_variant_builder_add(&options, "{sv}", "type", g_variant_new_string("request"));
    try {
        // g_variant_new takes over the byte array's floating reference and ends the builder, so
        // neither needs freeing here.
        call(path, bluez::kCharacteristicInterface, "WriteValue",
             g_variant_new("(@aya{sv})", bytesVariant(value), &options), nullptr, timings_.gattOperationWait);
        return GattStatus::Success;
    } catch (const BusCallError& failure) {
        return bluez::gattStatusOf(failure);
    }
}

SubscriptionId BluezBleDevice::subscribe(const GattCharacteristic& characteristic, NotificationHandler handler) {
    return subscriptions_.subscribe(characteristic.handle, std::move(handler));
}

void BluezBleDevice::unsubscribe(SubscriptionId id) { subscriptions_.unsubscribe(id); }

// The delivery thread takes the handler when it reaches the link-lost event; one set after that is
// not called.
void BluezBleDevice::setLinkLostHandler(std::function<void()> handler) {
    std::lock_guard lock(linkLostMutex_);
    linkLost_ = std::move(handler);
}

void BluezBleDevice::close() {
    // Held to the end, so that a second caller returns only once the first has finished closing.
    std::lock_guard closeLock(closeMutex_);
    bool wasDown = false;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        // Set before anything is torn down: from here on loseLink does nothing, so the device's
        // own Disconnect isn't reported as a lost link.
        closed_ = true;
        wasDown = linkDown_;
    }
    stateChanged_.notify_all();
    g_cancellable_cancel(cancellable_);  // every caller still waiting on BlueZ returns now
    for (unsigned id : signalIds_) bus_->unsubscribe(id);
    signalIds_.clear();
    // Disconnect is skipped when the link is down already or was up before this object connected,
    // as then it belongs to the system.
    if (!wasDown && !connectedBefore_) {
        try {
            // Goes straight to the bus without the cancellable, which has just been cancelled and
            // would end this call as well.
            bus_->call(path_.c_str(), bluez::kDeviceInterface, "Disconnect", nullptr, nullptr, kDisconnectWait);
        } catch (const BusCallError&) {
            // gone already, or BlueZ with it: the link is down either way
        }
    }
    {
        // Set under the queue's mutex, so the delivery thread can't miss it between testing its
        // condition and going to sleep.
        std::lock_guard lock(eventsMutex_);
        stopDelivery_ = true;
    }
    eventsReady_.notify_all();
    // Called from a handler, close can't wait for its own thread; the loop then ends once that
    // handler returns.
    if (deliveryId_ != std::this_thread::get_id() && delivery_.joinable()) delivery_.join();
}

void BluezBleDevice::onPropertiesChanged(const char* path, GVariant* parameters) {
    if (!bluez::pathWithin(path, path_)) return;
    const gchar* interface = nullptr;
    GVariant* changed = nullptr;
    // The interface name is borrowed from parameters, while the dictionary is a new reference,
    // released at the end.
    g_variant_get(parameters, "(&s@a{sv}@as)", &interface, &changed, nullptr);
    const std::string_view name(interface);
    if (name == bluez::kCharacteristicInterface) {
        if (GVariant* value = g_variant_lookup_value(changed, "Value", G_VARIANT_TYPE_BYTESTRING)) {
            if (const auto handle = bluez::handleFromPath(path)) {
                gsize size = 0;
                const auto* bytes = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(value, &size, 1));
                // The bytes are copied because value is released below, before the delivery thread
                // gets to them.
                queue(Event{false, *handle, std::vector<std::uint8_t>(bytes, bytes + size)});
            }
            g_variant_unref(value);
        }
    } else if (name == bluez::kDeviceInterface && path_ == path) {
        bool resolved = false;
        // Starts as true, so that a change that doesn't mention Connected isn't taken for a lost
        // link.
        bool connected = true;
        if (variantFlag(changed, "ServicesResolved", resolved)) {
            {
                std::lock_guard lock(mutex_);
                servicesResolved_ = resolved;
            }
            stateChanged_.notify_all();
        }
        if (variantFlag(changed, "Connected", connected) && !connected) loseLink();
    }
    g_variant_unref(changed);
}

void BluezBleDevice::onInterfacesRemoved(GVariant* parameters) {
    const gchar* path = nullptr;
    g_variant_get(parameters, "(&o@as)", &path, nullptr);
    // Only the removal of the device object itself counts, not that of a service or characteristic
    // below it.
    if (path_ == path) loseLink();
}

void BluezBleDevice::onBluezOwnerChanged(GVariant* parameters) {
    const gchar* newOwner = nullptr;
    g_variant_get(parameters, "(&s&s&s)", nullptr, nullptr, &newOwner);
    // An empty new owner means that BlueZ has left the bus; a name gaining an owner is no loss.
    if (!newOwner || !*newOwner) loseLink();
}

void BluezBleDevice::loseLink() {
    {
        std::lock_guard lock(mutex_);
        // One lost link can show up as several signals, such as Connected turning false and then
        // the object's removal; only the first queues an event.
        if (linkDown_ || closed_) return;
        linkDown_ = true;
    }
    stateChanged_.notify_all();
    g_cancellable_cancel(cancellable_);
    queue(Event{true, 0, {}});  // after every notification that came before it
}

void BluezBleDevice::queue(Event event) {
    {
        std::lock_guard lock(eventsMutex_);
        events_.push_back(std::move(event));
    }
    eventsReady_.notify_one();
}

void BluezBleDevice::deliveryLoop() {
    for (;;) {
        Event event;
        {
            std::unique_lock lock(eventsMutex_);
            eventsReady_.wait(lock, [&] { return stopDelivery_ || !events_.empty(); });
            // Tested before the queue is looked at, so events still waiting at close are dropped.
            if (stopDelivery_) return;
            // Moved out so that the handler runs without the queue's mutex, and signals can add
            // further events meanwhile.
            event = std::move(events_.front());
            events_.pop_front();
        }
        if (!event.linkLost) {
            subscriptions_.deliver(event.handle, event.value);
            continue;
        }
        std::function<void()> linkLost;
        {
            std::lock_guard lock(linkLostMutex_);
            // Taken out under the lock but called after it is released, so the handler itself may
            // call setLinkLostHandler without a deadlock.
            linkLost = std::move(linkLost_);
        }
        if (linkLost) linkLost();
    }
}

}  // namespace ostrelle::platform
