#pragma once
// First-order DC blocker y[n] = a * (y[n-1] + x[n] - x[n-1]) over the main model's 12 channels,
// ref and DRL. Each decoder owns its filter, so connections never mix their signals.
#include <array>

#include "protocols/strova_data_packet.hpp"

namespace ostrelle {

class DcOffsetFilter {
public:
    // RC / (RC + dt) for a 0.5 Hz corner at 500 samples per second.
    static constexpr double kCoefficient = 0.9937560466090253;
    static constexpr std::size_t kSignalCount = ProtocolStrovaDataPacket::kEegChannelCount + 2;

    struct SignalState {
        double previousInput = 0.0;
        double previousOutput = 0.0;
    };

    // Filters channels 1 to 12, then ref, then DRL, in place.
    void apply(ProtocolStrovaDataPacket& packet);
    void reset();

    const std::array<SignalState, kSignalCount>& state() const { return state_; }

private:
    float step(SignalState& signal, float input);

    std::array<SignalState, kSignalCount> state_{};
};

}  // namespace ostrelle
