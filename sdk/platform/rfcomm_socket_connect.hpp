#pragma once
// An RFCOMM channel of a remote device through the kernel's Bluetooth sockets, connected by channel
// number with the bond that pairing made.
#include <chrono>
#include <cstdint>

#include "platform/bluetooth_platform.hpp"

namespace ostrelle::platform {

// A blocking stream socket connected within the wait, or the errno of the failure (ETIMEDOUT when the
// wait ran out; EAFNOSUPPORT where the kernel has no Bluetooth).
RfcommConnection connectRfcommSocket(std::uint64_t address, int channel, std::chrono::milliseconds wait);

}  // namespace ostrelle::platform
