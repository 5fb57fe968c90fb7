#pragma once
// LSL channel descriptions shared by the two 125 Hz families.
#include <vector>

#include "protocols/quorvane_protocol.hpp"

namespace ostrelle::motion_channels {

// eventMarker, ref, drl and the six motion channels, in sample order.
std::vector<LslChannelDescription> leadingDescriptions();
LslChannelDescription timestampOffsetDescription();

}  // namespace ostrelle::motion_channels
