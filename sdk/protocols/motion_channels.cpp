/*
 * Supplies fixed channel descriptions in two pieces, because a packet's extra floats come between
 * the motion values and the closing offset in a sample, so the caller must join them in that
 * order.
 */
#include "protocols/motion_channels.hpp"

namespace ostrelle::motion_channels {

std::vector<LslChannelDescription> leadingDescriptions() {
    return {
        {"eventMarker", "unitless", "Event"}, {"ref", "bit", "EEG"},          {"drl", "bit", "EEG"},
        {"accelX", "m/s\u00B2", "IMU"},       {"accelY", "m/s\u00B2", "IMU"}, {"accelZ", "m/s\u00B2", "IMU"},
        {"gyroX", "\u00B0/s", "IMU"},         {"gyroY", "\u00B0/s", "IMU"},   {"gyroZ", "\u00B0/s", "IMU"},
    };
}

LslChannelDescription timestampOffsetDescription() { return {"timestampOffset", "unitless", "Time"}; }

}  // namespace ostrelle::motion_channels
