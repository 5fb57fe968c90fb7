#pragma once
// A decoded frame of the 6-channel family with heart-beat interval and contact microphones.
#include <array>

#include "protocols/motion_eeg_packet.hpp"

namespace ostrelle {

class ProtocolDrusselDataPacket : public MotionEegPacket<ProtocolDrusselDataPacket, 6> {
public:
    float heartRate = 0.0f;  // beat-to-beat interval
    float contactMicrophoneCh1 = 0.0f;
    float contactMicrophoneCh2 = 0.0f;

    static const std::array<ExtraFloatField<ProtocolDrusselDataPacket>, 3> kExtraFloats;
};

inline const std::array<ExtraFloatField<ProtocolDrusselDataPacket>, 3> ProtocolDrusselDataPacket::kExtraFloats{{
    {"RRInterval", "heartRate", &ProtocolDrusselDataPacket::heartRate},
    {"ContactMic1", "contactMicrophoneCh1", &ProtocolDrusselDataPacket::contactMicrophoneCh1},
    {"ContactMic2", "contactMicrophoneCh2", &ProtocolDrusselDataPacket::contactMicrophoneCh2},
}};

}  // namespace ostrelle
