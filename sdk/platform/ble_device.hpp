#pragma once
// One Bluetooth LE device opened by address: pairing, access, GATT discovery, descriptor writes, writes
// with response and notifications. Every operation waits at most PlatformTimings::gattOperationWait and
// raises PlatformError when the wait runs out or the link is gone.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ostrelle::platform {

using Uuid = std::array<std::uint8_t, 16>;  // in text order: byte 0 holds the first two hex digits

enum class GattStatus : std::uint8_t { Success = 0, Unreachable = 1, ProtocolError = 2, AccessDenied = 3 };

namespace gatt_property {
constexpr std::uint32_t kRead = 2;
constexpr std::uint32_t kWriteWithoutResponse = 4;
constexpr std::uint32_t kWrite = 8;
constexpr std::uint32_t kNotify = 16;
constexpr std::uint32_t kIndicate = 32;
}  // namespace gatt_property

namespace pairing_status {
constexpr std::int32_t kPaired = 0;
constexpr std::int32_t kAlreadyPaired = 3;
constexpr std::int32_t kFailed = 19;
}  // namespace pairing_status

enum class ClientConfiguration : std::uint8_t { None = 0, Notify = 1, Indicate = 2 };

struct GattService {
    std::uint16_t handle = 0;
    Uuid uuid{};
};

struct GattCharacteristic {
    std::uint16_t handle = 0;
    Uuid uuid{};
    std::uint32_t properties = 0;
};

template <typename T>
struct GattResult {
    GattStatus status = GattStatus::Success;
    std::vector<T> items;
};

using NotificationHandler = std::function<void(const std::vector<std::uint8_t>& value)>;
using SubscriptionId = std::uint64_t;

class BleDevice {
public:
    virtual ~BleDevice() = default;  // closes the device

    virtual std::uint64_t address() const = 0;
    virtual bool isPaired() = 0;
    virtual std::int32_t pair() = 0;           // a pairing_status value
    virtual std::int32_t requestAccess() = 0;  // 0 when allowed
    virtual GattResult<GattService> services() = 0;
    virtual GattResult<GattCharacteristic> characteristics(const GattService& service) = 0;
    virtual GattStatus writeClientConfiguration(const GattCharacteristic& characteristic,
                                                ClientConfiguration value) = 0;
    virtual GattStatus writeWithResponse(const GattCharacteristic& characteristic,
                                         std::span<const std::uint8_t> value) = 0;

    // Notifications of one characteristic go to the handler, in the order the device sent them, on the
    // device's delivery thread; whatever a handler throws is dropped there. Subscribing does not write the
    // descriptor; writeClientConfiguration does.
    virtual SubscriptionId subscribe(const GattCharacteristic& characteristic, NotificationHandler handler) = 0;
    // Once this returns the handler runs no more: it waits for a call in progress, so the caller must not hold
    // a lock that the handler takes. Called from inside that handler it returns at once and the running call is
    // the last.
    virtual void unsubscribe(SubscriptionId id) = 0;
    // Ends the link; later operations raise PlatformError (kDeviceNotConnected). Idempotent.
    virtual void close() = 0;
    // Called once, on the delivery thread, when the link ends by itself (not by close); the handler must
    // not destroy the device. Set it before the link can end.
    virtual void setLinkLostHandler(std::function<void()> handler) = 0;
};

}  // namespace ostrelle::platform
