#pragma once
// A decoded frame of the 12-channel motion headset family.
#include <array>

#include "protocols/motion_eeg_packet.hpp"

namespace ostrelle {

class ProtocolPavikDataPacket : public MotionEegPacket<ProtocolPavikDataPacket, 12> {
public:
    static constexpr std::array<ExtraFloatField<ProtocolPavikDataPacket>, 0> kExtraFloats{};
};

}  // namespace ostrelle
