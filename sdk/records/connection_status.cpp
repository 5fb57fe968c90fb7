/*
 * Translates connection states to texts and back by searching one table, so both directions use
 * the same pairs.
 */
#include "records/connection_status.hpp"

#include <array>
#include <utility>

namespace ostrelle {
namespace {

// A new state needs a row here and a larger array size; without one it reads as "disconnected" and
// its own text is not recognised.
constexpr std::array<std::pair<ConnectionStatus, std::string_view>, 6> kStatusTexts{{
    {ConnectionStatus::Connecting, "connecting"},
    {ConnectionStatus::Connected, "connected"},
    {ConnectionStatus::Recording, "recording"},
    {ConnectionStatus::Stopped, "stopped"},
    {ConnectionStatus::Failed, "failed"},
    {ConnectionStatus::Disconnected, "disconnected"},
}};

}  // namespace

std::string_view connectionStatusText(ConnectionStatus status) {
    for (const auto& [value, text] : kStatusTexts) {
        if (value == status) return text;
    }
    return "disconnected";
}

std::optional<ConnectionStatus> connectionStatusFromText(std::string_view text) {
    for (const auto& [value, name] : kStatusTexts) {
        if (name == text) return value;
    }
    return std::nullopt;
}

}  // namespace ostrelle
