#include "ostrelle_sim/frame_synthesis.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace ostrelle::sim {

namespace {

// Values of an electrode or channel whose contact is lost.
constexpr float kRailedElectrode = 4095.0f;
constexpr float kRailedChannel = 8388607.0f;

std::optional<float> lostContact(Contact contact, float railed) {
    switch (contact) {
        case Contact::Railed: return railed;
        case Contact::NaN: return std::numeric_limits<float>::quiet_NaN();
        case Contact::Infinite: return std::numeric_limits<float>::infinity();
        default: return std::nullopt;
    }
}

// Main model: ref and DRL sit either side of mid-range, this far apart on average.
float electrodeDistance(Contact contact) {
    switch (contact) {
        case Contact::Good: return 450.0f;
        case Contact::Acceptable: return 800.0f;
        case Contact::Bad: return 1500.0f;
        default: return 100.0f;
    }
}
constexpr float kElectrodeMid = 2048.0f;
constexpr double kElectrodeWobble = 20.0;  // sine amplitude on each electrode (plus its 10% noise)

// Main model: peak-to-peak of a channel in microvolts, reached by a square wave (sign alternating per frame)
// on top of a small sine; "best" keeps the default sine of 1000 (unscaled, about 52 microvolts peak-to-peak).
float channelPeakToPeak(Contact contact) {
    switch (contact) {
        case Contact::Good: return 130.0f;
        case Contact::Acceptable: return 230.0f;
        case Contact::Bad: return 400.0f;
        default: return 0.0f;
    }
}
constexpr double kChannelAmplitude = 1000.0;
constexpr double kSquareRideAmplitude = 200.0;

// Metrics: the focus wanders around this middle.
constexpr float kFocusMiddle = 0.55f;
// Metrics: each ear cup reaches the settled contact level this many whole seconds into a session (drawn per
// side from the seed); the levels run from 0 (no contact) to 5 (excellent).
constexpr std::int32_t kShortestSettling = 3;
constexpr std::int32_t kLongestSettling = 6;
constexpr unsigned kSettlingChannel = 23;  // and 24
constexpr std::uint64_t kSettledContact = 4;
// Settled, a level holds for spells of this many seconds (counted from the session's start).
constexpr std::uint64_t kContactSpell = 5;
constexpr unsigned kSpellChannel = 25;  // and 26

// An electrode's value, or what its lost contact (its own, else the pair's) puts in its place.
float electrodeValue(const SignalContact& contact, float value, std::optional<Contact> alone) {
    return lostContact(alone.value_or(contact.refDrl), kRailedElectrode).value_or(value);
}

float channelValue(const SignalContact& contact, float value, unsigned channel) {
    return lostContact(contact.channels[channel], kRailedChannel).value_or(value);
}

std::int32_t timestampOffsetMs(const RawFrameState& state, double rate) {
    return static_cast<std::int32_t>(static_cast<double>(state.counter) * 1000.0 / rate);
}

std::uint8_t eventMarker(const RawFrameState& state) {
    return static_cast<std::uint8_t>(state.index % 125 == 0 ? 1 : 0);
}

// What both two-byte families carry: channels, ref and DRL, the timestamp offset, motion and the marker.
template <class Frame>
void fillTwoByteFamilyFields(const SignalGenerator& signals, const RawFrameState& state, double rate, Frame& frame) {
    const std::uint64_t index = state.index;
    for (unsigned c = 0; c < frame.eeg.size(); ++c)
        frame.eeg[c] = channelValue(state.contact, signals.sine(index, c, rate, 50.0), c);
    frame.ref = electrodeValue(state.contact, signals.sine(index, 12, rate, 5.0), state.contact.ref);
    frame.drl = electrodeValue(state.contact, signals.sine(index, 13, rate, 5.0), state.contact.drl);
    frame.timestampOffset = timestampOffsetMs(state, rate);
    for (unsigned a = 0; a < 3; ++a) {
        frame.accelerometer[a] = signals.integer(index, a, -2000, 2000);
        frame.gyroscope[a] = signals.integer(index, 3 + a, -500, 500);
    }
    frame.eventMarker = eventMarker(state);
}

}  // namespace

double rawRateHz(Family family) { return family == Family::Strova ? 500.0 : 125.0; }

Bytes strovaRawFrame(const SignalGenerator& signals, const RawFrameState& state) {
    const double rate = rawRateHz(Family::Strova);
    const std::uint64_t index = state.index;
    const SignalContact& contact = state.contact;
    wire::StrovaFrame frame;
    frame.counter = static_cast<std::uint8_t>(static_cast<std::uint64_t>(state.counter) & 0xFF);
    const float half = electrodeDistance(contact.refDrl) / 2.0f;
    frame.ref =
        electrodeValue(contact, kElectrodeMid + half + signals.sine(index, 12, rate, kElectrodeWobble), contact.ref);
    frame.drl =
        electrodeValue(contact, kElectrodeMid - half + signals.sine(index, 13, rate, kElectrodeWobble), contact.drl);
    for (unsigned c = 0; c < frame.eeg.size(); ++c) {
        const float peakToPeak = channelPeakToPeak(contact.channels[c]);
        float value = 0;
        if (peakToPeak == 0.0f) {
            value = signals.sine(index, c, rate, kChannelAmplitude);
        } else {
            const float square = peakToPeak / 2.0f / wire::kStrovaChannelScale;
            value = signals.sine(index, c, rate, kSquareRideAmplitude) + (index % 2 == 0 ? square : -square);
        }
        frame.eeg[c] = channelValue(contact, value, c);
    }
    return wire::encode(frame);
}

Bytes pavikRawFrame(const SignalGenerator& signals, const RawFrameState& state) {
    wire::PavikFrame frame;
    fillTwoByteFamilyFields(signals, state, rawRateHz(Family::Pavik), frame);
    return wire::encode(frame);
}

Bytes drusselRawFrame(const SignalGenerator& signals, const RawFrameState& state) {
    wire::DrusselFrame frame;
    fillTwoByteFamilyFields(signals, state, rawRateHz(Family::Drussel), frame);
    frame.contactMicrophone1 = signals.noise(state.index, 14, 20.0);
    frame.contactMicrophone2 = signals.noise(state.index, 15, 20.0);
    frame.heartRate = 800.0f + signals.noise(state.index, 16, 50.0);
    return wire::encode(frame);
}

Bytes rawFrame(Family family, const SignalGenerator& signals, const RawFrameState& state) {
    switch (family) {
        case Family::Strova: return strovaRawFrame(signals, state);
        case Family::Pavik: return pavikRawFrame(signals, state);
        case Family::Drussel: return drusselRawFrame(signals, state);
    }
    return {};
}

float focusAt(const SignalGenerator& signals, double seconds) {
    const float focus = kFocusMiddle + 0.28f * signals.wander(seconds, 0, 20.0) +
                        0.10f * signals.wander(seconds, 1, 6.0) + 0.02f * signals.wander(seconds, 2, 1.5);
    return std::clamp(focus, 0.0f, 1.0f);
}

std::array<std::uint8_t, wire::kMetricsFrameSize> focusMetricsFrame(const SignalGenerator& signals,
                                                                    double metricsRateHz, std::uint64_t index) {
    return wire::metricsFrame(index, focusAt(signals, static_cast<double>(index) / metricsRateHz));
}

std::uint8_t contactLevelAt(const SignalGenerator& signals, std::uint64_t sessionSecond, unsigned side) {
    const auto settled =
        static_cast<std::uint64_t>(signals.integer(0, kSettlingChannel + side, kShortestSettling, kLongestSettling));
    if (sessionSecond < settled) return static_cast<std::uint8_t>(sessionSecond * kSettledContact / settled);
    // Settled: good, and excellent in one spell out of three of those that begin once the cup has settled.
    const std::uint64_t spell = sessionSecond / kContactSpell;
    const bool excellent = spell * kContactSpell >= settled && signals.integer(spell, kSpellChannel + side, 0, 2) == 0;
    return static_cast<std::uint8_t>(excellent ? kSettledContact + 1 : kSettledContact);
}

Bytes sensorQualityAt(const SignalGenerator& signals, std::uint64_t sessionSecond) {
    return wire::sensorQualityNotice(contactLevelAt(signals, sessionSecond, 0),
                                     contactLevelAt(signals, sessionSecond, 1));
}

}  // namespace ostrelle::sim
