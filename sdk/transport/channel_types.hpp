#pragma once
// What transports hand back: delivered data chunks and command results.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ostrelle {

// Called with each delivery of a transport; the bytes are valid only during the call.
using DataCallback = std::function<void(const std::uint8_t* bytes, std::int32_t length)>;
// Called once when a link ends by itself (not when the transport closes it).
using LinkLostCallback = std::function<void()>;
// A command's response; empty when the command could not be sent or no response came in time.
// Present and empty when the command was written to a data channel that carries its answer.
using CommandResult = std::optional<std::vector<std::uint8_t>>;

}  // namespace ostrelle
