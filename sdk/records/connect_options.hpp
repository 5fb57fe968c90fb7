#pragma once
// The choices the page makes when it attaches a headset.
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace ostrelle {

enum class ConnectionType : std::int32_t { Rfcomm = 0, Ble = 1 };
enum class SessionType : std::int32_t { Raw = 0, Metrics = 1 };

struct ConnectOptions {
    bool enableLsl = false;
    bool enableInterpolation = true;
    bool enableDcOffset = false;
    bool savePacketLossForAttachment = false;
    bool savePacketLossPerRecording = false;
    std::string lslStreamName;  // empty: the LSL setup picks its default name
    std::string protocol;       // empty: no override of the device's protocol
    ConnectionType connectionType = ConnectionType::Rfcomm;
    SessionType sessionType = SessionType::Raw;

    // Starts from the defaults and takes every known key whose value has the expected JSON type.
    // A value that is not an object gives all defaults.
    static ConnectOptions fromJson(const nlohmann::json& value);
};

}  // namespace ostrelle
