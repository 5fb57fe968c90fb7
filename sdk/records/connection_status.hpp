#pragma once
// The life stages of an attached headset and their texts.
#include <cstdint>
#include <optional>
#include <string_view>

namespace ostrelle {

enum class ConnectionStatus : std::uint8_t { Connecting, Connected, Recording, Stopped, Failed, Disconnected };

// "connecting", "connected", "recording", "stopped", "failed", "disconnected".
std::string_view connectionStatusText(ConnectionStatus status);
// The status named by one of the six texts (exact, case-sensitive), or nothing.
std::optional<ConnectionStatus> connectionStatusFromText(std::string_view text);

}  // namespace ostrelle
