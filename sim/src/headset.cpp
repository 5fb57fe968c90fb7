/*
 * Keeps the state of one simulated headset and works out what it answers, sends unasked and
 * streams. A command enters through the answer method of its channel, which logs the raw bytes,
 * reads or changes state under the lock, and then lets planAnswer apply the faults and collect the
 * injections waiting for that command. Other injections leave through the outlet that a connection
 * attaches for its channel. Streams wait for raw mode or a session, receive a run number, and test
 * later whether that run still goes on. One mutex guards the changing state, methods ending in
 * Locked need it held already, and changes that a waiter may be watching are followed by a notify
 * on changed_.
 */
#include "ostrelle_sim/headset.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "outlet.hpp"

namespace ostrelle::sim {

namespace {

constexpr std::int32_t kPairingPaired = 0;
constexpr std::int32_t kPairingAlreadyPaired = 3;
constexpr std::int32_t kPairingFailed = 19;

// Rounds first and clamps before the cast, since a cast alone would wrap: 72.5 gives 73, -3 gives
// 0, and 300 gives 255 rather than 44.
std::uint8_t levelByte(float level) { return static_cast<std::uint8_t>(std::clamp(std::lround(level), 0L, 255L)); }

// The vendor id is not part of the key, so faults and injections match a framed command by its
// number alone.
CommandKey framedKey(const wire::VendorCommand& command) { return command.command; }

std::size_t slotOf(CommandChannel channel) { return static_cast<std::size_t>(channel); }

// A dual-mode headset has two radio links: RFCOMM (its command and data channels) and Bluetooth LE (the GATT
// link). An injection follows a command's answer only when it goes out on the link the command came in on.
bool overGatt(CommandChannel channel) { return channel == CommandChannel::Gatt; }
bool overGatt(AnswerForm form) { return form == AnswerForm::Gatt; }

// What goes on the wire for an injection: its bytes on an RFCOMM channel, one notification message over GATT.
Bytes wireForm(const Injection& injection) {
    if (injection.channel != CommandChannel::Gatt) return injection.bytes;
    return link::encode(link::Notification{injection.characteristic, injection.bytes});
}

}  // namespace

// The initialisers read config_, not the parameter, which has been moved from by then. Values that
// can change at run time get members of their own; config_ keeps the starting ones.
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
      clockSetAt_(clock.now()),
      injections_(config_.faults.inject) {
    validateHeadset(config_);
    // Waiting injections live in injections_ alone. Left in faults_ too, they would show up in
    // faults() even after they had been sent.
    faults_.inject.clear();
}

Faults Headset::faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
}

// Replaces the whole set of faults, the contact given to setContact included, but adds to the
// injections already waiting instead of replacing them.
void Headset::setFaults(const Faults& faults) {
    {
        std::lock_guard lock(mutex_);
        faults_ = faults;
        faults_.inject.clear();
    }
    // The new faults may say that the headset is already streaming, which releases
    // waitForRawStreaming.
    changed_.notify_all();
    // Runs after the lock is released, because inject takes the same non-recursive mutex. It
    // throws for a channel the headset does not serve; the new faults are in force by then.
    for (const Injection& injection : faults.inject) inject(injection);
}

// The contact is kept among the faults, so nextRawFrame picks it up with them from the next frame
// on.
void Headset::setContact(const SignalContact& contact) {
    std::lock_guard lock(mutex_);
    faults_.contact = contact;
}

// Kept as a float: framed and GATT answers round it to one byte through levelByte, while the
// two-byte answer carries it unrounded.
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

// Counts the commands logged since the last clearCommandLog, not since the start. False means that
// the time ran out first.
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
    return {static_cast<std::uint32_t>(clockBase_.seconds + static_cast<std::uint64_t>(elapsed)),
            clockBase_.utcOffsetMinutes};
}

// Only a change from off to on begins a new run. Switching on again keeps the run number and its
// start, so a stream in progress is not restarted. The caller notifies once it has released the
// lock.
void Headset::setRawModeLocked(bool on) {
    if (on && !rawMode_) {
        rawModeSince_ = clock_.now();
        ++rawRun_;
    }
    rawMode_ = on;
}

// The base and the moment it was set belong together: deviceClockLocked counts on from both, so
// neither may change alone.
void Headset::setClockLocked(const wire::DeviceClock& clock) {
    clockBase_ = clock;
    clockSetAt_ = clock_.now();
}

// Called before the command is judged, so the log also holds commands that are refused or ignored.
void Headset::record(CommandChannel channel, const Bytes& bytes) {
    {
        std::lock_guard lock(mutex_);
        log_.push_back({channel, bytes, clock_.now()});
    }
    changed_.notify_all();
}

// Takes the mutex itself, so the answer methods must have let go of it. An empty success stands
// for a command the headset would leave unanswered. The injections handed over leave the queue
// here, and sending them is then up to whoever carries out the plan.
AnswerPlan Headset::planAnswer(CommandKey key, AnswerForm form, std::optional<Bytes> success, Bytes failure) {
    std::lock_guard lock(mutex_);
    AnswerPlan plan = shapeAnswer(faults_, key, form, std::move(success), std::move(failure));
    // Those that stay are moved to the front and those that go with this answer to the tail, both
    // in their queued order, so the tail can be moved out and erased in one piece.
    const auto due = std::stable_partition(injections_.begin(), injections_.end(), [&](const Injection& injection) {
        // An injection that waits for no command has an empty "after", which differs from every
        // key, so it stays. One meant for the data channel does go with a framed command, as both
        // use RFCOMM, but not with a GATT command of the same number.
        return injection.after != key || overGatt(injection.channel) != overGatt(form);
    });
    plan.injections.assign(std::make_move_iterator(due), std::make_move_iterator(injections_.end()));
    injections_.erase(due, injections_.end());
    return plan;
}

// Commands it does not know, and a clock it cannot decode, get the failure answer, unlike in
// answerTwoByte, where an unknown command has no success answer at all.
AnswerPlan Headset::answerFramed(const wire::VendorCommand& command) {
    record(CommandChannel::Framed, command.raw);
    const auto answer = [&](std::uint8_t status, const Bytes& data) {
        return wire::framedResponse(command.vendor, command.command, status, data);
    };
    const Bytes failure = answer(wire::kStatusFailure, {});
    Bytes data;
    bool known = true;
    {
        std::lock_guard lock(mutex_);
        // A missing payload reads as 0. The mode commands switch on for exactly 1, so an empty
        // payload or another value switches off.
        const std::uint8_t flag = command.payload.empty() ? 0 : command.payload[0];
        // The firmware version is the one command taken under a vendor id other than kVendorId, so
        // it is tested before that id is.
        if (command.vendor == wire::kFirmwareVendorId && command.command == wire::kFirmwareVersionCommand) {
            data.assign(config_.firmwareVersion.begin(), config_.firmwareVersion.end());
        } else if (command.vendor != wire::kVendorId) {
            known = false;
        } else {
            switch (command.command) {
                case wire::kGetBatteryLevel: data = {levelByte(batteryLevel_)}; break;
                case wire::kGetConnectedDeviceCount:
                    // The count sits in the second byte, after a zero.
                    data = {0x00, static_cast<std::uint8_t>(std::clamp(connectedCount_, 0, 255))};
                    break;
                case wire::kGetClock: data = wire::encodeClock(deviceClockLocked()); break;
                case wire::kUpdateClock:
                    if (auto clock = wire::decodeClock(command.payload)) {
                        setClockLocked(*clock);
                        // The answer repeats the clock just set.
                        data = wire::encodeClock(*clock);
                    } else {
                        known = false;
                    }
                    break;
                case wire::kGetEegMode: data = {static_cast<std::uint8_t>(eegMode_ ? 1 : 0)}; break;
                case wire::kSetEegMode: eegMode_ = flag == 1; break;
                case wire::kSetRawMode: setRawModeLocked(flag == 1); break;
                case wire::kGetCurrentState: data = {static_cast<std::uint8_t>(rawMode_ ? 1 : 0)}; break;
                default: known = false;
            }
        }
    }
    // Raw mode may have just been switched on, so a waiting stream is woken here, before the
    // answer is planned.
    changed_.notify_all();
    return planAnswer(framedKey(command), AnswerForm::Framed, known ? answer(wire::kStatusSuccess, data) : failure,
                      failure);
}

// Sends no notify of its own after the command is handled: the clock is all that can change here,
// and no wait depends on it.
AnswerPlan Headset::answerTwoByte(const wire::TwoByteCommand& command) {
    record(CommandChannel::DataChannel, command.raw);
    Bytes data;
    bool known = true;
    {
        std::lock_guard lock(mutex_);
        switch (command.command) {
            case wire::kTwoByteUpdateClock:
                if (auto clock = wire::decodeClock(command.payload)) setClockLocked(*clock);
                break;
            case wire::kTwoByteGetClock: data = wire::encodeClock(deviceClockLocked()); break;
            case wire::kTwoByteGetBattery: ByteWriter(data).f32le(batteryLevel_); break;
            default: known = false;  // the headset ignores commands it does not know
        }
    }
    // Stays empty for an unknown command; the failure answer is passed on all the same, for
    // shapeAnswer to use or not.
    std::optional<Bytes> success;
    if (known) success = wire::twoByteResponse(command.command, wire::kStatusSuccess, data);
    return planAnswer(twoByteKey(command.command), AnswerForm::TwoByte, std::move(success),
                      wire::twoByteResponse(command.command, wire::kStatusFailure, {}));
}

// A foreign vendor id fails here without a look at the command. Unlike the other two, this method
// returns finished messages and notices instead of the plan itself.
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
                    // Starting a session that already runs succeeds but keeps its run number and
                    // start, so its streams carry on undisturbed.
                    if (!sessionRunning_) {
                        sessionSince_ = clock_.now();
                        ++sessionRun_;
                    }
                    sessionRunning_ = true;
                    sessionStored_ = true;
                    break;
                // Stopping leaves the session stored, so it can still be asked about and deleted.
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
                    data = {static_cast<std::uint8_t>(sessionStored_ ? 1 : 0),
                            static_cast<std::uint8_t>(config_.sessionId >> 8),
                            static_cast<std::uint8_t>(config_.sessionId & 0xFF)};
                    break;
                case wire::kDeleteSession:
                    // The payload must be exactly the session's id, high byte first: 0x0102 is
                    // deleted by 01 02. A second delete fails until another start stores a session
                    // again.
                    ok = sessionStored_ && command.payload.size() == 2 &&
                         command.payload[0] == static_cast<std::uint8_t>(config_.sessionId >> 8) &&
                         command.payload[1] == static_cast<std::uint8_t>(config_.sessionId & 0xFF);
                    if (ok) sessionStored_ = false;
                    break;
                case wire::kGetBatteryLevel: data = {levelByte(batteryLevel_)}; break;
                case wire::kGetEegMode: data = {static_cast<std::uint8_t>(eegMode_ ? 1 : 0)}; break;
                case wire::kSetEegMode: eegMode_ = flag == 1; break;
                case wire::kSetRawMode: setRawModeLocked(flag == 1); break;
                default: ok = false;
            }
        }
    }
    changed_.notify_all();
    AnswerPlan plan =
        planAnswer(command.command, AnswerForm::Gatt,
                   wire::gattResponse(command.command, ok ? wire::kStatusSuccess : wire::kStatusFailure, data),
                   wire::gattResponse(command.command, wire::kStatusFailure, {}));
    // Over GATT the first piece of each copy is taken as the whole message, so this relies on no
    // copy being empty.
    for (std::vector<Bytes>& copy : plan.copies) result.responses.push_back(std::move(copy.front()));
    result.delay = plan.delay;
    result.injections = std::move(plan.injections);
    // The notice follows what the client is really told: if the faults removed the answer, cut it
    // to four bytes or fewer, or changed its status (byte 4), none is sent.
    if (calibrationChanged && !result.responses.empty() && result.responses[0].size() > 4 &&
        result.responses[0][4] == wire::kStatusSuccess)
        result.notices.push_back(wire::calibrationNotice(true));
    return result;
}

// Queues first and then sends whatever is due on that channel, so an injection that can go at once
// still follows older ones that are due.
void Headset::inject(Injection injection) {
    // GATT needs Bluetooth LE, the data channel needs RFCOMM, and the framed command channel needs
    // RFCOMM on a Strova headset.
    const bool served =
        injection.channel == CommandChannel::Gatt
            ? config_.ble
            : config_.rfcomm && (injection.channel == CommandChannel::DataChannel || config_.family == Family::Strova);
    if (!served) {
        const char* link = injection.channel == CommandChannel::Gatt     ? "GATT link"
                           : injection.channel == CommandChannel::Framed ? "RFCOMM command channel"
                                                                         : "RFCOMM data channel";
        throw std::invalid_argument("headset " + formatAddress(config_.address) + " has no " + link +
                                    " to inject into");
    }
    // Copied out because the injection is moved into the queue before the channel is used again.
    const CommandChannel channel = injection.channel;
    std::unique_lock lock(mutex_);
    injections_.push_back(std::move(injection));
    sendDueInjectionsLocked(lock, channel);
}

std::vector<Injection> Headset::pendingInjections() const {
    std::lock_guard lock(mutex_);
    return injections_;
}

// An injection tied to a command is never due here, since planAnswer hands those out. Without an
// outlet nothing on the channel is due, which sendDueInjectionsLocked relies on.
bool Headset::injectionDueLocked(const Injection& injection) const {
    if (injection.after || !outlets_[slotOf(injection.channel)]) return false;
    if (injection.channel != CommandChannel::Gatt) return true;
    // A characteristic that notifies sends only to a client that subscribed; anything else goes out at once.
    const GattCharacteristicEntry* characteristic =
        findCharacteristic(gattLayout(faults_.gattLayout), injection.characteristic);
    return !characteristic || (characteristic->properties & gatt_property::kNotify) == 0 ||
           subscriptions_.count(injection.characteristic) != 0;
}

// Needs the lock held on entry but may return with it released, so a caller must not touch guarded
// state afterwards. Sending happens outside the headset's mutex, so a slow connection does not
// hold up the rest of the headset.
void Headset::sendDueInjectionsLocked(std::unique_lock<std::mutex>& lock, CommandChannel channel) {
    const std::shared_ptr<Outlet> outlet = outlets_[slotOf(channel)];
    const auto due = std::stable_partition(injections_.begin(), injections_.end(), [&](const Injection& injection) {
        return injection.channel != channel || !injectionDueLocked(injection);
    });
    std::vector<Injection> sending(std::make_move_iterator(due), std::make_move_iterator(injections_.end()));
    injections_.erase(due, injections_.end());
    // With no outlet attached nothing was due, so this return also keeps a null outlet from being
    // used below.
    if (sending.empty()) return;
    // The outlet is locked before the headset is released. The other way round, a second caller
    // could slip in between and send later injections first.
    auto held = outlet->lock();
    lock.unlock();
    std::size_t sent = 0;
    while (sent < sending.size() && outlet->send(held, wireForm(sending[sent]))) ++sent;
    if (sent == sending.size()) return;
    // The order is headset first, outlet second. Waiting for the headset while still holding the
    // outlet could deadlock with a thread on its way in.
    held.unlock();
    // With three taken and the second refused, sent is 1 and the last two go back to the front of
    // the queue.
    lock.lock();
    // The channel was closing: the next connection takes what is left, before anything queued since.
    injections_.insert(injections_.begin(),
                       std::make_move_iterator(sending.begin() + static_cast<std::ptrdiff_t>(sent)),
                       std::make_move_iterator(sending.end()));
    // That connection may have come while the send failed, finding nothing to take: it takes it now.
    const std::shared_ptr<Outlet>& current = outlets_[slotOf(channel)];
    // Tries again only on a different outlet; the one that has just refused would refuse again.
    if (current && current != outlet) sendDueInjectionsLocked(lock, channel);
}

// For use when something else has made injections due, such as a new subscription, since
// setSubscribed only records it.
void Headset::sendDueInjections(CommandChannel channel) {
    std::unique_lock lock(mutex_);
    sendDueInjectionsLocked(lock, channel);
}

// What was waiting for a connection goes out right here, in queued order, apart from GATT
// notifications whose characteristic has no subscriber yet.
void Headset::attachOutlet(CommandChannel channel, std::shared_ptr<Outlet> outlet) {
    std::unique_lock lock(mutex_);
    outlets_[slotOf(channel)] = std::move(outlet);
    sendDueInjectionsLocked(lock, channel);
}

void Headset::detachOutlet(CommandChannel channel, const Outlet* outlet) {
    std::lock_guard lock(mutex_);
    auto& slot = outlets_[slotOf(channel)];
    // A newer connection may have taken the slot already; a late farewell from the old one must
    // not remove it or its subscriptions.
    if (slot.get() != outlet) return;
    slot.reset();
    // Subscriptions end with the connection, so the next client has to subscribe afresh.
    if (channel == CommandChannel::Gatt) subscriptions_.clear();
}

void Headset::setSubscribed(std::uint16_t characteristic, bool on) {
    std::lock_guard lock(mutex_);
    if (on) subscriptions_.insert(characteristic);
    else subscriptions_.erase(characteristic);
}

bool Headset::subscribed(std::uint16_t characteristic) const {
    std::lock_guard lock(mutex_);
    return subscriptions_.count(characteristic) != 0;
}

// Only hangs up. The slot is emptied by detachOutlet, so until then a second call still finds the
// outlet and returns true. False means that nothing is connected.
bool Headset::dropLink(CommandChannel link) {
    std::lock_guard lock(mutex_);
    const std::shared_ptr<Outlet>& outlet = outlets_[slotOf(link)];
    if (!outlet) return false;
    // Under the headset's lock: a session gives its outlet back before it closes its socket.
    outlet->hangUp();
    return true;
}

// The total only grows, so a test that wants to wait for new bytes adds their number to
// receivedByteCount before it calls waitForReceivedBytes.
void Headset::bytesReceived(std::size_t count) {
    {
        std::lock_guard lock(mutex_);
        receivedBytes_ += count;
    }
    changed_.notify_all();
}

std::size_t Headset::receivedByteCount() const {
    std::lock_guard lock(mutex_);
    return receivedBytes_;
}

bool Headset::waitForReceivedBytes(std::size_t total, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return receivedBytes_ >= total; });
}

// Being paired is checked before the fault, so a headset that is already paired says so even while
// pairing is set to fail.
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

// Only the Strova family needs raw mode; the others stream at all times.
bool Headset::rawStreaming() const {
    std::lock_guard lock(mutex_);
    return config_.family != Family::Strova || rawMode_ || faults_.alreadyStreaming;
}

// Returns nullopt only if a stop is requested while nothing streams; if streaming is on already,
// the run is returned even after a stop.
std::optional<Headset::StreamingRun> Headset::waitForRawStreaming(Nanoseconds since, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    const auto streaming = [&] { return config_.family != Family::Strova || rawMode_ || faults_.alreadyStreaming; };
    if (!changed_.wait(lock, stop, streaming)) return std::nullopt;
    // A run that raw mode began cannot start before the mode was switched on: with since at 10 s
    // and the switch at 12 s it starts at 12 s, and with the switch at 8 s it starts at 10 s. In
    // the other cases there is no switch to go by, and since is taken as it is.
    if (config_.family == Family::Strova && rawMode_ && !faults_.alreadyStreaming)
        return StreamingRun{std::max(since, rawModeSince_), rawRun_, rawModeSince_};
    return StreamingRun{since, rawRun_, since};
}

// Comparing run numbers catches an off and on between two checks: raw mode is on again, but as run
// 2, so the stream of run 1 still ends.
bool Headset::rawRunContinues(std::uint64_t run) const {
    std::lock_guard lock(mutex_);
    if (config_.family != Family::Strova || faults_.alreadyStreaming) return true;
    return rawMode_ && rawRun_ == run;
}

// Works as for raw mode, but for every family and with no fault that stands in for a running
// session.
std::optional<Headset::StreamingRun> Headset::waitForSession(Nanoseconds since, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    if (!changed_.wait(lock, stop, [&] { return sessionRunning_; })) return std::nullopt;
    return StreamingRun{std::max(since, sessionSince_), sessionRun_, sessionSince_};
}

bool Headset::sessionRunContinues(std::uint64_t run) const {
    std::lock_guard lock(mutex_);
    return sessionRunning_ && sessionRun_ == run;
}

// The index counts from 0 and feeds the signals, while the faults count frames from 1. nullopt
// means that this frame is lost, not that the stream is over.
std::optional<Bytes> Headset::nextRawFrame() {
    std::uint64_t index = 0;
    std::int64_t counter = 0;
    Faults faults;
    {
        std::lock_guard lock(mutex_);
        index = nextFrameIndex_++;
        // A copy, so that the frame is made outside the lock and under one set of faults even if
        // setFaults runs meanwhile.
        faults = faults_;
        counter = nextCounterLocked(index + 1, faults_);
    }
    const std::uint64_t number = index + 1;
    // With dropEvery at 3, frames 3, 6 and 9 are lost. Index and counter have moved on by then, so
    // the receiver sees a gap in the counter.
    if (faults.dropEvery != 0 && number % faults.dropEvery == 0) return std::nullopt;
    Bytes frame = rawFrame(config_.family, signals_, RawFrameState{index, counter, faults.contact});
    if (faults.corruptEvery != 0 && number % faults.corruptEvery == 0) frame[frame.size() / 2] ^= 0x5A;
    // Comes after the corruption, so a frame that is also cut to half loses the changed byte,
    // which is the first one past the cut. A length of 0 stands for half, and one not below the
    // frame's size leaves it whole.
    if (faults.truncateFrameEvery != 0 && number % faults.truncateFrameEvery == 0) {
        const std::size_t keep = faults.truncateFrameTo != 0 ? faults.truncateFrameTo : frame.size() / 2;
        if (keep < frame.size()) frame.resize(keep);
    }
    return frame;
}

// Call it once per frame and in order, as it stores the value that the next frame counts on from.
// The first frame gets 0. Events apply in list order: after 7, a jump by 3 gives 8 + 3 = 11, while
// a repeat gives 7 and discards a jump listed before it.
std::int64_t Headset::nextCounterLocked(std::uint64_t number, const Faults& faults) {
    std::int64_t counter = lastCounter_ ? *lastCounter_ + 1 : 0;
    for (const CounterEvent& event : faults.counterEvents) {
        // An event at 5 with every at 10 strikes frames 5, 15 and 25; with every at 0 it strikes
        // only frame 5. The test for number > event.at also keeps the unsigned subtraction from
        // wrapping.
        const bool now =
            number == event.at || (event.every != 0 && number > event.at && (number - event.at) % event.every == 0);
        if (!now) continue;
        switch (event.change) {
            case CounterChange::Repeat: counter = lastCounter_.value_or(0); break;
            case CounterChange::Jump: counter += event.by; break;
            case CounterChange::Reset: counter = 0; break;
        }
    }
    lastCounter_ = counter;
    return counter;
}

// Drawn by frame number, from 0 up to the set jitter, so a frame can only be late, never early.
Nanoseconds Headset::frameJitter(std::uint64_t frameNumber) const {
    std::chrono::microseconds jitter{0};
    {
        std::lock_guard lock(mutex_);
        jitter = faults_.frameJitter;
    }
    if (jitter.count() <= 0) return Nanoseconds(0);
    // The draw works in 32-bit integers, so the limit is held to 2147483647 microseconds, about 36
    // minutes; a longer jitter would overflow the cast.
    const auto micros = std::min<std::int64_t>(jitter.count(), std::numeric_limits<std::int32_t>::max());
    return std::chrono::microseconds(signals_.integer(frameNumber, 30, 0, static_cast<std::int32_t>(micros)));
}

std::uint64_t Headset::framesProduced() const {
    std::lock_guard lock(mutex_);
    return nextFrameIndex_;
}

// Takes no lock, as it reads only the signals and the configuration, which nothing here changes
// after construction.
std::array<std::uint8_t, wire::kMetricsFrameSize> Headset::metricsFrame(std::uint64_t index) const {
    return focusMetricsFrame(signals_, config_.metricsRateHz, index);
}

Bytes Headset::sensorQuality(std::uint64_t sessionSecond) const { return sensorQualityAt(signals_, sessionSecond); }

// Counts connections apart from the outlets, so attaching or detaching one does not change what
// the waits below see.
void Headset::channelOpened(CommandChannel channel) {
    {
        std::lock_guard lock(mutex_);
        ++openChannels_[slotOf(channel)];
    }
    changed_.notify_all();
}

void Headset::channelClosed(CommandChannel channel) {
    {
        std::lock_guard lock(mutex_);
        --openChannels_[slotOf(channel)];
    }
    changed_.notify_all();
}

int Headset::openChannels(CommandChannel channel) const {
    std::lock_guard lock(mutex_);
    return openChannels_[slotOf(channel)];
}

// Waits for exactly this many, which lets a caller wait for 0 after a disconnect;
// waitForDataChannels is content with more.
bool Headset::waitForOpenChannels(CommandChannel channel, int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return openChannels_[slotOf(channel)] == count; });
}

bool Headset::waitForDataChannels(int count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout,
                             [&] { return openChannels_[slotOf(CommandChannel::DataChannel)] >= count; });
}

}  // namespace ostrelle::sim
