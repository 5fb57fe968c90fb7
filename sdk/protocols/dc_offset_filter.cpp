#include "protocols/dc_offset_filter.hpp"

#include <cmath>

namespace ostrelle {

float DcOffsetFilter::step(SignalState& signal, float input) {
    // A NaN or infinite sample would stay in the state and spoil every later sample of the
    // signal: pass it through (it is written as 0.0) and keep filtering from the last good one.
    if (!std::isfinite(input)) return input;
    const auto x = static_cast<double>(input);
    const double y = (x + signal.previousOutput - signal.previousInput) * kCoefficient;
    signal.previousInput = x;
    signal.previousOutput = y;
    return static_cast<float>(y);
}

void DcOffsetFilter::apply(ProtocolStrovaDataPacket& packet) {
    std::size_t index = 0;
    for (float& value : packet.rawEeg) value = step(state_[index++], value);
    packet.ref = step(state_[index++], packet.ref);
    packet.drl = step(state_[index], packet.drl);
}

void DcOffsetFilter::reset() { state_.fill({}); }

}  // namespace ostrelle
