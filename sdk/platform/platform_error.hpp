#pragma once
// A failure of the Bluetooth platform, carried with a 32-bit result code. Deliberately not a
// std::exception: callers catch it by name, as they would a platform result.
#include <cstdint>
#include <string>

namespace ostrelle::platform {

namespace error_code {
constexpr std::uint32_t kInsufficientEncryption = 0x8065000F;  // the write needs access to be requested again
constexpr std::uint32_t kTimeout = 0x800705B4;                 // a bounded wait ran out
constexpr std::uint32_t kDeviceNotConnected = 0x8007048F;      // the link to the device is gone
constexpr std::uint32_t kNotSupported = 0x80070032;            // the selected backend cannot do this
constexpr std::uint32_t kNotImplemented = 0x80004001;
constexpr std::uint32_t kFailure = 0x80004005;
}  // namespace error_code

class PlatformError {
public:
    PlatformError(std::uint32_t code, std::string message) : code_(code), message_(std::move(message)) {}
    std::uint32_t code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }

private:
    std::uint32_t code_;
    std::string message_;
};

// The code in lowercase hexadecimal without leading zeros ("8065000f"), as log lines show it after "0x".
std::string hexCode(std::uint32_t code);

}  // namespace ostrelle::platform
