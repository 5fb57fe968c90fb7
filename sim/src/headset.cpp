#include "ostrelle_sim/headset.hpp"

#include <algorithm>
#include <cmath>

namespace ostrelle::sim {

namespace {

constexpr std::int32_t kPairingPaired = 0;
constexpr std::int32_t kPairingAlreadyPaired = 3;
constexpr std::int32_t kPairingFailed = 19;

std::uint8_t levelByte(float level) { return static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 255L)); }

CommandKey framedKey(const wire::VendorCommand& command) { return command.command; }

}  // namespace

const char* channelName(CommandChannel channel) {
    switch (channel) {
        case CommandChannel::Framed: return "framed";
        case CommandChannel::DataChannel: return "data";
        case CommandChannel::Gatt: return "gatt";
    }
    return "framed";
}

Headset::Headset(HeadsetConfig config, Clock& clock)
    : config_(std::move(config)),
      clock_(clock),
      signals_(config_.seed),
      faults_(config_.faults),
      name_(config_.name),
      osConnected_(config_.osConnected),
      batteryLevel_(config_.batteryLevel),
      connectedCount_(config_.connectedCount),
      paired_(config_.paired),
      sessionStored_(config_.sessionStored),
      clockBase_{config_.clockSeconds, config_.utcOffsetMinutes},
      clockSetAt_(clock.now()) {}

Faults Headset::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

void Headset::setFaults(const Faults& faults) {
    {
        std::lock_guard lock(mutex_);
        faults_ = faults;
    }
    changed_.notify_all();
}

void Headset::setBatteryLevel(float level) {
    std::lock_guard lock(mutex_);
    batteryLevel_ = level;
}

void Headset::setConnectedCount(int count) {
    std::lock_guard lock(mutex_);
    connectedCount_ = count;
}

void Headset::setOsConnected(bool connected) {
    std::lock_guard lock(mutex_);
    osConnected_ = connected;
}

bool Headset::osConnected() const {
    std::lock_guard lock(mutex_);
    return osConnected_;
}

void Headset::setName(std::string name) {
    std::lock_guard lock(mutex_);
    name_ = std::move(name);
}

std::string Headset::name() const {
    std::lock_guard lock(mutex_);
    return name_;
}

bool Headset::paired() const {
    std::lock_guard lock(mutex_);
    return paired_;
}

std::vector<CommandRecord> Headset::commandLog() const {
    std::lock_guard lock(mutex_);
    return log_;
}

void Headset::clearCommandLog() {
    std::lock_guard lock(mutex_);
    log_.clear();
}

bool Headset::waitForCommands(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return log_.size() >= count; });
}

bool Headset::rawModeOn() const {
    std::lock_guard lock(mutex_);
    return rawMode_;
}

bool Headset::eegModeOn() const {
    std::lock_guard lock(mutex_);
    return eegMode_;
}

bool Headset::sessionRunning() const {
    std::lock_guard lock(mutex_);
    return sessionRunning_;
}

wire::DeviceClock Headset::deviceClock() const {
    std::lock_guard lock(mutex_);
    return deviceClockLocked();
}

wire::DeviceClock Headset::deviceClockLocked() const {
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(clock_.now() - clockSetAt_).count();
    return {static_cast<std::uint32_t>(clockBase_.seconds + static_cast<std::uint64_t>(elapsed)), clockBase_.utcOffsetMinutes};
}

void Headset::setClockLocked(const wire::DeviceClock& clock) {
    clockBase_ = clock;
    clockSetAt_ = clock_.now();
}

void Headset::record(CommandChannel channel, const Bytes& bytes) {
    {
        std::lock_guard lock(mutex_);
        log_.push_back({channel, bytes, clock_.now()});
    }
    changed_.notify_all();
}

std::optional<Bytes> Headset::applyAnswerFaults(CommandKey key, Bytes success, Bytes failure) const {
    std::lock_guard lock(mutex_);
    if (faults_.withhold.contains(key)) return std::nullopt;
    if (faults_.fail.contains(key)) return failure;
    return success;
}

std::optional<Bytes> Headset::answerFramed(const wire::VendorCommand& command) {
    record(CommandChannel::Framed, command.raw);
    const auto answer = [&](std::uint8_t status, const Bytes& data) {
        return wire::framedResponse(command.vendor, command.command, status, data);
    };
    const Bytes failure = answer(wire::kStatusFailure, {});
    Bytes data;
    bool known = true;
    {
        std::lock_guard lock(mutex_);
        const std::uint8_t flag = command.payload.empty() ? 0 : command.payload[0];
        if (command.vendor == wire::kFirmwareVendorId && command.command == wire::kFirmwareVersionCommand) {
            data.assign(config_.firmwareVersion.begin(), config_.firmwareVersion.end());
        } else if (command.vendor != wire::kVendorId) {
            known = false;
        } else {
            switch (command.command) {
                case wire::kGetBatteryLevel: data = {levelByte(batteryLevel_)}; break;
                case wire::kGetConnectedDeviceCount:
                    data = {0x00, static_cast<std::uint8_t>(std::clamp(connectedCount_, 0, 255))};
                    break;
                case wire::kGetClock: data = wire::encodeClock(deviceClockLocked()); break;
                case wire::kUpdateClock:
                    if (auto clock = wire::decodeClock(command.payload)) {
                        setClockLocked(*clock);
                        data = wire::encodeClock(*clock);
                    } else {
                        known = false;
                    }
                    break;
                case wire::kGetEegMode: data = {static_cast<std::uint8_t>(eegMode_ ? 1 : 0)}; break;
                case wire::kSetEegMode: eegMode_ = flag == 1; break;
                case wire::kSetRawMode:
                    if (flag == 1 && !rawMode_) {
                        rawModeSince_ = clock_.now();
                        ++rawRun_;
                    }
                    rawMode_ = flag == 1;
                    break;
                case wire::kGetCurrentState: data = {static_cast<std::uint8_t>(rawMode_ ? 1 : 0)}; break;
                default: known = false;
            }
        }
    }
    changed_.notify_all();
    return applyAnswerFaults(framedKey(command), known ? answer(wire::kStatusSuccess, data) : failure, failure);
}

std::optional<Bytes> Headset::answerTwoByte(const wire::TwoByteCommand& command) {
    record(CommandChannel::DataChannel, command.raw);
    Bytes data;
    {
        std::lock_guard lock(mutex_);
        switch (command.command) {
            case wire::kTwoByteUpdateClock:
                if (auto clock = wire::decodeClock(command.payload)) setClockLocked(*clock);
                break;
            case wire::kTwoByteGetClock: data = wire::encodeClock(deviceClockLocked()); break;
            case wire::kTwoByteGetBattery: ByteWriter(data).f32le(batteryLevel_); break;
            default: return std::nullopt;  // the headset ignores commands it does not know
        }
    }
    return applyAnswerFaults(twoByteKey(command.command), wire::twoByteResponse(command.command, wire::kStatusSuccess, data),
                             wire::twoByteResponse(command.command, wire::kStatusFailure, {}));
}

GattAnswer Headset::answerGatt(const wire::VendorCommand& command) {
    record(CommandChannel::Gatt, command.raw);
    GattAnswer result;
    Bytes data;
    bool ok = command.vendor == wire::kVendorId;
    bool calibrationChanged = false;
    {
        std::lock_guard lock(mutex_);
        const std::uint8_t flag = command.payload.empty() ? 0 : command.payload[0];
        if (ok) {
            switch (command.command) {
                case wire::kStartSession:
                    if (!sessionRunning_) {
                        sessionSince_ = clock_.now();
                        ++sessionRun_;
                    }
                    sessionRunning_ = true;
                    sessionStored_ = true;
                    break;
                case wire::kStopSession: sessionRunning_ = false; break;
                case wire::kGetClock: data = wire::encodeClock(deviceClockLocked()); break;
                case wire::kUpdateClock:
                    if (auto clock = wire::decodeClock(command.payload)) setClockLocked(*clock);
                    else ok = false;
                    break;
                case wire::kSetCalibration:
                    calibrated_ = true;
                    calibrationChanged = true;
                    break;
                case wire::kGetSessionInfo:
                    data = {static_cast<std::uint8_t>(sessionStored_ ? 1 : 0), static_cast<std::uint8_t>(config_.sessionId >> 8),
                            static_cast<std::uint8_t>(config_.sessionId & 0xFF)};
                    break;
                case wire::kDeleteSession:
                    ok = sessionStored_ && command.payload.size() == 2 &&
                         command.payload[0] == static_cast<std::uint8_t>(config_.sessionId >> 8) &&
                         command.payload[1] == static_cast<std::uint8_t>(config_.sessionId & 0xFF);
                    if (ok) sessionStored_ = false;
                    break;
                case wire::kGetBatteryLevel: data = {levelByte(batteryLevel_)}; break;
                case wire::kGetEegMode: data = {static_cast<std::uint8_t>(eegMode_ ? 1 : 0)}; break;
                case wire::kSetEegMode: eegMode_ = flag == 1; break;
                case wire::kSetRawMode: rawMode_ = flag == 1; break;
                default: ok = false;
            }
        }
    }
    changed_.notify_all();
    result.response = applyAnswerFaults(command.command, wire::gattResponse(command.command, ok ? wire::kStatusSuccess : wire::kStatusFailure, data),
                                        wire::gattResponse(command.command, wire::kStatusFailure, {}));
    if (calibrationChanged && result.response && result.response->size() > 4 && (*result.response)[4] == wire::kStatusSuccess)
        result.notices.push_back(wire::calibrationNotice(true));
    return result;
}

std::int32_t Headset::pair() {
    std::lock_guard lock(mutex_);
    if (paired_) return kPairingAlreadyPaired;
    if (faults_.pairingFails) return kPairingFailed;
    paired_ = true;
    return kPairingPaired;
}

void Headset::requestAccess() {
    std::lock_guard lock(mutex_);
    accessGranted_ = true;
}

bool Headset::accessGranted() const {
    std::lock_guard lock(mutex_);
    return accessGranted_;
}

bool Headset::rawStreaming() const {
    std::lock_guard lock(mutex_);
    return config_.family != Family::Strova || rawMode_ || faults_.alreadyStreaming;
}

std::optional<Headset::StreamingRun> Headset::waitForRawStreaming(Nanoseconds since, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    const auto streaming = [&] { return config_.family != Family::Strova || rawMode_ || faults_.alreadyStreaming; };
    if (!changed_.wait(lock, stop, streaming)) return std::nullopt;
    if (config_.family == Family::Strova && rawMode_ && !faults_.alreadyStreaming)
        return StreamingRun{std::max(since, rawModeSince_), rawRun_};
    return StreamingRun{since, rawRun_};
}

bool Headset::rawRunContinues(std::uint64_t run) const {
    std::lock_guard lock(mutex_);
    if (config_.family != Family::Strova || faults_.alreadyStreaming) return true;
    return rawMode_ && rawRun_ == run;
}

std::optional<Headset::StreamingRun> Headset::waitForSession(std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return sessionRunning_; })) return std::nullopt;
    return StreamingRun{sessionSince_, sessionRun_};
}

bool Headset::sessionRunContinues(std::uint64_t run) const {
    std::lock_guard lock(mutex_);
    return sessionRunning_ && sessionRun_ == run;
}

std::optional<Bytes> Headset::nextRawFrame() {
    std::uint64_t index = 0;
    Faults faults;
    {
        std::lock_guard lock(mutex_);
        index = nextFrameIndex_++;
        faults = faults_;
    }
    const std::uint64_t number = index + 1;
    if (faults.dropEvery != 0 && number % faults.dropEvery == 0) return std::nullopt;
    Bytes frame = rawFrameBytes(index);
    if (faults.corruptEvery != 0 && number % faults.corruptEvery == 0) frame[frame.size() / 2] ^= 0x5A;
    return frame;
}

std::uint64_t Headset::framesProduced() const {
    std::lock_guard lock(mutex_);
    return nextFrameIndex_;
}

Bytes Headset::rawFrameBytes(std::uint64_t index) const {
    const double rate = rawRateHz();
    const auto ms = static_cast<std::int32_t>(static_cast<double>(index) * 1000.0 / rate);
    const auto marker = static_cast<std::uint8_t>(index % 125 == 0 ? 1 : 0);
    switch (config_.family) {
        case Family::Strova: {
            wire::StrovaFrame frame;
            frame.counter = static_cast<std::uint8_t>(index & 0xFF);
            frame.ref = signals_.sine(index, 12, rate, 200.0);
            frame.drl = signals_.sine(index, 13, rate, 200.0);
            for (unsigned c = 0; c < frame.eeg.size(); ++c) frame.eeg[c] = signals_.sine(index, c, rate, 1000.0);
            return wire::encode(frame);
        }
        case Family::Pavik: {
            wire::PavikFrame frame;
            for (unsigned c = 0; c < frame.eeg.size(); ++c) frame.eeg[c] = signals_.sine(index, c, rate, 50.0);
            frame.ref = signals_.sine(index, 12, rate, 5.0);
            frame.drl = signals_.sine(index, 13, rate, 5.0);
            frame.timestampOffset = ms;
            for (unsigned a = 0; a < 3; ++a) {
                frame.accelerometer[a] = signals_.integer(index, a, -2000, 2000);
                frame.gyroscope[a] = signals_.integer(index, 3 + a, -500, 500);
            }
            frame.eventMarker = marker;
            return wire::encode(frame);
        }
        case Family::Drussel: {
            wire::DrusselFrame frame;
            for (unsigned c = 0; c < frame.eeg.size(); ++c) frame.eeg[c] = signals_.sine(index, c, rate, 50.0);
            frame.ref = signals_.sine(index, 12, rate, 5.0);
            frame.drl = signals_.sine(index, 13, rate, 5.0);
            frame.contactMicrophone1 = signals_.noise(index, 14, 20.0);
            frame.contactMicrophone2 = signals_.noise(index, 15, 20.0);
            frame.timestampOffset = ms;
            for (unsigned a = 0; a < 3; ++a) {
                frame.accelerometer[a] = signals_.integer(index, a, -2000, 2000);
                frame.gyroscope[a] = signals_.integer(index, 3 + a, -500, 500);
            }
            frame.heartRate = 800.0f + signals_.noise(index, 16, 50.0);
            frame.eventMarker = marker;
            return wire::encode(frame);
        }
    }
    return {};
}

std::array<std::uint8_t, wire::kMetricsFrameSize> Headset::metricsFrame(std::uint64_t index) const {
    const float focus = 0.5f + 0.5f * signals_.sine(index, 20, config_.metricsRateHz, 0.8) ;
    return wire::metricsFrame(index, std::clamp(focus, 0.0f, 1.0f));
}

Bytes Headset::sensorQuality(std::uint64_t second) const {
    return wire::sensorQualityNotice(static_cast<std::uint8_t>(signals_.integer(second, 21, 0, 4)),
                                     static_cast<std::uint8_t>(signals_.integer(second, 22, 0, 4)));
}

void Headset::dataChannelOpened() {
    {
        std::lock_guard lock(mutex_);
        ++openDataChannels_;
    }
    changed_.notify_all();
}

void Headset::dataChannelClosed() {
    {
        std::lock_guard lock(mutex_);
        --openDataChannels_;
    }
    changed_.notify_all();
}

bool Headset::waitForDataChannels(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return openDataChannels_ >= count; });
}

}  // namespace ostrelle::sim
