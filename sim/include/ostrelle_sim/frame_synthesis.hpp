#pragma once
// The headsets' data frames made from their state: pure functions of the seeded signals, the frame's
// index and counter and the electrodes' contact, one per family, so a frame can be checked byte by byte.
#include <array>
#include <cstdint>

#include "ostrelle_sim/bytes.hpp"
#include "ostrelle_sim/config.hpp"
#include "ostrelle_sim/signals.hpp"
#include "ostrelle_sim/wire.hpp"

namespace ostrelle::sim {

struct RawFrameState {
    std::uint64_t index = 0;   // frames made so far: the signals' time, and every 125th carries the event marker
    std::int64_t counter = 0;  // the frame's count after the counter faults
    SignalContact contact;     // lost contact replaces a value in every family; ratings shape only the main model's
};

// 500 frames a second for the main model, 125 for the others.
double rawRateHz(Family family);

// The main model's 63-byte frame: the counter modulo 256, ref and DRL either side of mid-range as far apart
// as their rating says, each channel a sine or, rated, a square wave of the rating's peak-to-peak.
Bytes strovaRawFrame(const SignalGenerator& signals, const RawFrameState& state);
// The 88-byte frame: twelve channels, ref, DRL, the timestamp offset (counter times the frame period in
// milliseconds), motion and the event marker.
Bytes pavikRawFrame(const SignalGenerator& signals, const RawFrameState& state);
// The 76-byte frame: six channels, ref, DRL, two contact microphones, the timestamp offset, motion, heart
// rate and the event marker.
Bytes drusselRawFrame(const SignalGenerator& signals, const RawFrameState& state);
Bytes rawFrame(Family family, const SignalGenerator& signals, const RawFrameState& state);

// The main model's metrics frame of the given index, with its focus signal in [0, 1].
std::array<std::uint8_t, wire::kMetricsFrameSize> focusMetricsFrame(const SignalGenerator& signals,
                                                                    double metricsRateHz, std::uint64_t index);
// The sensor-quality notice of the given second: left and right ratings from 0 to 4.
Bytes sensorQualityAt(const SignalGenerator& signals, std::uint64_t second);

}  // namespace ostrelle::sim
