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

// The focus `seconds` into the metrics stream, as a person's drifts: a slow wander over tens of seconds, a
// livelier one over a few seconds and a slight flicker around 0.55, within about 0.15 to 0.95 and never more
// than about 0.13 a second.
float focusAt(const SignalGenerator& signals, double seconds);
// The main model's metrics frame of the given index (the frames come metricsRateHz a second), with its focus.
std::array<std::uint8_t, wire::kMetricsFrameSize> focusMetricsFrame(const SignalGenerator& signals,
                                                                    double metricsRateHz, std::uint64_t index);
// One ear cup's contact level (side 0 left, 1 right; 0 no contact ... 5 excellent) this many whole seconds into
// a session: it climbs from 0 while the cup settles, reaches 4 (good) after 3 to 6 seconds (drawn per side
// from the seed) and then stays at 4, or at 5 for one five-second spell in three (from the seed; spells are
// counted from the session's start, and one that began while the cup was settling stays at 4).
std::uint8_t contactLevelAt(const SignalGenerator& signals, std::uint64_t sessionSecond, unsigned side);
// The sensor-quality notice of this whole second since the session started: the left and right contact levels.
Bytes sensorQualityAt(const SignalGenerator& signals, std::uint64_t sessionSecond);

}  // namespace ostrelle::sim
