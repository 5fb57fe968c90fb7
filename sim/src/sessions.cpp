/*
 * Runs the device's end of accepted connections: it receives commands, has the headset answer
 * them, and on the data and BLE links also sends frames at their due times from a second thread.
 * The threads of a session share its socket, its stop source and its outlet, whose lock keeps the
 * bytes of one answer or frame together. When the body of one thread returns, finish() stops the
 * others and shuts the socket, so returning from a loop is how a link is dropped. Constructors
 * attach the outlet before starting threads; destructors join them before detaching it.
 */
#include "sessions.hpp"

#include <pthread.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "chunk_faults.hpp"
#include "ostrelle_sim/gatt_layout.hpp"
#include "outlet.hpp"
#include "pacing.hpp"

namespace ostrelle::sim {

namespace {

constexpr std::uint32_t kInsufficientEncryption = 0x8065000F;
constexpr std::uint8_t kGattSuccess = 0;
constexpr std::uint8_t kGattUnreachable = 1;
constexpr std::uint8_t kGattProtocolError = 2;
constexpr std::size_t kReceiveSize = 4096;

// A frame in the pieces the split switches cut it into: at the given offsets, else in halves, else whole.
std::vector<Bytes> framePieces(const Bytes& frame, const Faults& faults) {
    std::vector<std::size_t> cuts;
    if (!faults.splitFramesAt.empty()) {
        // Offsets at or beyond either end would make an empty piece and are left out. A 10-byte
        // frame with offsets 7, 0, 3 and 12 is cut at 3 and 7, into pieces of 3, 4 and 3 bytes. If
        // no offset is usable the frame stays whole; it is not halved instead.
        for (std::size_t offset : faults.splitFramesAt)
            if (offset > 0 && offset < frame.size()) cuts.push_back(offset);
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    } else if (faults.splitFrames && frame.size() >= 2) {
        // An odd length puts the extra byte in the second piece: 5 bytes become 2 and 3.
        cuts.push_back(frame.size() / 2);
    }
    std::vector<Bytes> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        pieces.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(from),
                            frame.begin() + static_cast<std::ptrdiff_t>(cut));
        from = cut;
    }
    pieces.emplace_back(frame.begin() + static_cast<std::ptrdiff_t>(from), frame.end());
    return pieces;
}

// A characteristic's own status when the switches give it one, else the status for every characteristic.
std::uint8_t statusFor(const std::map<std::uint16_t, std::uint8_t>& own, std::uint16_t handle,
                       std::uint8_t everyOther) {
    const auto it = own.find(handle);
    return it != own.end() ? it->second : everyOther;
}

}  // namespace

// The outlet only borrows the descriptor that fd_ owns. It is shared because the headset is given
// it too, and may still hold it while the session is ending.
Session::Session(Headset& headset, UniqueFd fd, std::function<void()> onFinish)
    : headset_(headset),
      fd_(std::move(fd)),
      outlet_(std::make_shared<Outlet>(fd_.get())),
      onFinish_(std::move(onFinish)) {}

// The thread uses this object, so it has to be joined before any member it reads is destroyed. An
// exception that leaves `body` would end the whole program.
void Session::startThread(std::function<void(std::stop_token)> body) {
    threads_.emplace_back([this, body = std::move(body)] {
        pthread_setname_np(pthread_self(), "sim-session");
        body(stop_.get_token());
        finish();
    });
}

// May run on several threads and more than once; the exchange lets onFinish_ run a single time.
// That callback can run on one of the session's own threads, so it must not join them. The
// shutdown has to come before close(), which waits for the very lock a blocked write is holding.
void Session::finish() {
    stop_.request_stop();
    if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);  // wakes a write blocked under the outlet's lock
    outlet_->close();
    if (!finished_.exchange(true) && onFinish_) onFinish_();
}

// The shutdown wakes a thread blocked in recv, and the stop request ends waits on the headset
// clock, so the joins do not hang on an idle link. A second call finds nothing left to join.
void Session::stopAndJoin() {
    finish();
    for (std::thread& thread : threads_)
        if (thread.joinable()) thread.join();
}

bool Session::write(std::span<const std::uint8_t> bytes) {
    auto held = outlet_->lock();
    return outlet_->send(held, bytes);
}

// Counted from the arrival of the bytes, so time spent working out the answer is not added:
// received at 100 ms with a delay of 40 ms, it is due at 140 ms. Two commands from one receive are
// due from the same moment. False means the session was stopped during the wait.
bool Session::delayAnswer(Nanoseconds receivedAt, std::chrono::milliseconds delay, std::stop_token stop) {
    return delay.count() == 0 || headset_.clock().sleepUntil(receivedAt + delay, std::move(stop));
}

bool Session::sendAnswer(AnswerPlan plan, CommandChannel own) {
    std::vector<Injection> elsewhere;
    {
        // Held over all copies and this channel's own injections, so that no frame from the
        // streaming thread lands between them.
        auto held = outlet_->lock();
        for (const std::vector<Bytes>& copy : plan.copies)
            if (!outlet_->sendPieces(held, copy, plan.pause)) return false;
        for (Injection& injection : plan.injections) {
            if (injection.channel != own) elsewhere.push_back(std::move(injection));
            else if (!outlet_->send(held, injection.bytes)) return false;
        }
    }
    // Sent on only after the lock is released: an injection may need the lock of another link, and
    // two sessions injecting into each other could otherwise each hold what the other waits for.
    passOn(std::move(elsewhere));
    return true;
}

void Session::passOn(std::vector<Injection> injections) {
    for (Injection& injection : injections) {
        injection.after.reset();
        // Caught inside the loop, so one injection that cannot be delivered does not hold back
        // those after it.
        try {
            headset_.inject(std::move(injection));
        } catch (const std::invalid_argument&) {
            // a link the headset does not serve: nothing to write to
        }
    }
}

// Reads until the peer closes, the session stops or an answer cannot be sent. A receive may end in
// the middle of a command or hold several, so the caller's parser lives as long as the connection,
// and the inner loop takes commands until it has none ready.
template <class Parser, class AnswerOf>
void Session::answerCommands(Parser& parser, AnswerOf answerOf, CommandChannel own, std::stop_token stop,
                             bool ignoreInput) {
    std::array<std::uint8_t, kReceiveSize> buffer{};
    while (!stop.stop_requested()) {
        const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        const Nanoseconds receivedAt = headset_.clock().now();
        headset_.bytesReceived(static_cast<std::size_t>(n));
        // Ignored input is still read and counted: the sender's writes do not pile up, and the
        // peer closing the link is noticed.
        if (ignoreInput) continue;
        parser.feed(std::span(buffer.data(), static_cast<std::size_t>(n)), receivedAt, headset_.faults().commandQuiet);
        while (auto command = parser.next()) {
            AnswerPlan plan = answerOf(*command);
            // A command without anything to send is passed over at once, without waiting out its
            // delay.
            if (plan.copies.empty() && plan.injections.empty()) continue;
            if (!delayAnswer(receivedAt, plan.delay, stop) || !sendAnswer(std::move(plan), own)) return;
        }
    }
}

bool Session::delayFrame(const Faults& faults, std::uint64_t frameNumber, Nanoseconds due, std::stop_token stop) {
    // With delayEvery 3, frames 3, 6 and 9 are late. The test for 0 must come first, as the
    // remainder would otherwise divide by zero. Later frames keep their own due times, because
    // those are not worked out from when this one was sent.
    if (faults.delayEvery == 0 || frameNumber % faults.delayEvery != 0 || faults.frameDelay.count() == 0) return true;
    return headset_.clock().sleepUntil(laterBy(due, faults.frameDelay), std::move(stop));
}

FramedCommandSession::FramedCommandSession(Headset& headset, UniqueFd fd, std::function<void()> onFinish)
    : Session(headset, std::move(fd), std::move(onFinish)) {
    headset_.attachOutlet(CommandChannel::Framed, outlet_);
    startThread([this](std::stop_token stop) {
        // A parser per connection: half a command left by an earlier client cannot run into the
        // first one of the next.
        wire::FramedCommandParser parser;
        answerCommands(
            parser, [this](const auto& command) { return headset_.answerFramed(command); }, CommandChannel::Framed,
            stop);
    });
}

FramedCommandSession::~FramedCommandSession() {
    stopAndJoin();
    // The base class closes the socket only after this destructor, so the headset has given up the
    // outlet before its descriptor number can be used again.
    headset_.detachOutlet(CommandChannel::Framed, outlet_.get());
}

RawDataSession::RawDataSession(Headset& headset, UniqueFd fd, std::function<void()> onFinish)
    : Session(headset, std::move(fd), std::move(onFinish)), openedAt_(headset.clock().now()) {
    // Both threads start inside the constructor and may run at once, so the outlet and openedAt_
    // have to be ready by now.
    headset_.attachOutlet(CommandChannel::DataChannel, outlet_);
    startThread([this](std::stop_token stop) { receive(std::move(stop)); });
    startThread([this](std::stop_token stop) { stream(std::move(stop)); });
}

RawDataSession::~RawDataSession() {
    // Done here because the base destructor would be too late: openedAt_, which stream() reads,
    // would already be gone.
    stopAndJoin();
    headset_.detachOutlet(CommandChannel::DataChannel, outlet_.get());
}

void RawDataSession::receive(std::stop_token stop) {
    wire::TwoByteCommandParser parser;
    // The main model takes no commands on its data channel.
    const bool ignoreInput = headset_.family() == Family::Strova;
    answerCommands(
        parser, [this](const auto& command) { return headset_.answerTwoByte(command); }, CommandChannel::DataChannel,
        stop, ignoreInput);
}

// The outer loop waits for a streaming run, the inner one paces its frames. Due times are worked
// out from the run's anchor, not from the previous frame, so lateness does not add up: at 250
// frames a second frame 0 is due 4 ms after the anchor and frame 249 exactly 1 s after it.
void RawDataSession::stream(std::stop_token stop) {
    const double rate = headset_.rawRateHz();
    std::uint64_t sentThisChannel = 0;
    Nanoseconds since = openedAt_;
    while (!stop.stop_requested()) {
        const auto run = headset_.waitForRawStreaming(since, stop);
        if (!run) return;
        for (std::uint64_t n = 0;; ++n) {
            // Only this thread makes frames while the channel is open, so the number holds until the frame is made.
            const std::uint64_t number = headset_.framesProduced() + 1;
            const Nanoseconds at = laterBy(frameDue(run->anchor, rate, n), headset_.frameJitter(number));
            if (!headset_.clock().sleepUntil(at, stop)) return;
            // Checked after the sleep, because the run may have ended or been replaced meanwhile.
            // The next run then starts again from n = 0.
            if (!headset_.rawRunContinues(run->run)) {
                since = at;
                break;
            }
            // One copy per frame, so that a switch changed in between cannot apply to half of it.
            const Faults faults = headset_.faults();
            if (!delayFrame(faults, number, at, stop)) return;
            if (auto frame = headset_.nextRawFrame()) {
                // Held through the pauses between pieces, so an answer from the receiving thread
                // waits until the whole frame is out.
                auto held = outlet_->lock();
                if (!outlet_->sendPieces(held, framePieces(*frame, faults), faults.splitPause)) return;
            }
            // Counts only while the switch is on: set to 5 in mid-stream, it closes the link after
            // five more frames. A turn in which nextRawFrame() gave nothing counts too.
            if (faults.closeAfterFrames != 0 && ++sentThisChannel >= faults.closeAfterFrames) return;
        }
    }
}

BleLinkSession::BleLinkSession(Headset& headset, UniqueFd fd, std::function<void()> onFinish)
    : Session(headset, std::move(fd), std::move(onFinish)), openedAt_(headset.clock().now()) {
    headset_.attachOutlet(CommandChannel::Gatt, outlet_);
    startThread([this](std::stop_token stop) { receive(std::move(stop)); });
    startThread([this](std::stop_token stop) { stream(std::move(stop)); });
}

BleLinkSession::~BleLinkSession() {
    stopAndJoin();
    headset_.detachOutlet(CommandChannel::Gatt, outlet_.get());
}

// True also when the client has not subscribed and nothing is sent; false means the link is lost
// and the caller should end it.
bool BleLinkSession::notify(std::uint16_t handle, Bytes value) {
    if (!headset_.subscribed(handle)) return true;
    return write(link::encode(link::Notification{handle, std::move(value)}));
}

void BleLinkSession::receive(std::stop_token stop) {
    std::vector<std::uint8_t> buffer(link::kMaxMessage);
    while (!stop.stop_requested()) {
        const ssize_t n = ::recv(fd_.get(), buffer.data(), buffer.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        const Nanoseconds receivedAt = headset_.clock().now();
        const auto request = link::decodeRequest(std::span(buffer.data(), static_cast<std::size_t>(n)));
        // Each receive is taken as one whole message; one that is no request is dropped without an
        // answer.
        if (!request) continue;
        // The same copy serves handle() and answer(), so one request is dealt with under one set
        // of switches.
        const Faults faults = headset_.faults();
        if (faults.silentLink) continue;  // the device hangs: requests go unanswered
        if (!answer(handle(*request, faults), faults, receivedAt, stop)) return;
    }
}

// The delay belongs to the notifications and injections. In the usual order the response leaves at
// once and they follow later; with NotificationFirst the response waits behind them as well.
bool BleLinkSession::answer(Exchange exchange, const Faults& faults, Nanoseconds receivedAt, std::stop_token stop) {
    const auto sendNotifications = [&] {
        const bool due = !exchange.notifications.empty() || !exchange.injections.empty();
        if (due && !delayAnswer(receivedAt, exchange.delay, stop)) return false;
        for (link::Notification& notification : exchange.notifications)
            if (!notify(notification.handle, std::move(notification.value))) return false;
        passOn(std::move(exchange.injections));
        return true;
    };
    const Bytes response = link::encode(exchange.response);
    if (faults.gattAnswerOrder == GattAnswerOrder::NotificationFirst) {
        if (!sendNotifications() || !write(response)) return false;
    } else if (!write(response) || !sendNotifications()) {
        return false;
    }
    // What waited for a subscription made by this request follows its response.
    headset_.sendDueInjections(CommandChannel::Gatt);
    return true;
}

// Only builds the reply; answer() sends it. `body` writes straight into exchange.response.body, so
// what the helpers add is already in the result.
BleLinkSession::Exchange BleLinkSession::handle(const link::Request& request, const Faults& faults) {
    Exchange exchange{link::Response{request.op, request.id, 0, {}}, {}, {}, {}};
    ByteWriter body(exchange.response.body);
    switch (request.op) {
        case link::Op::DeviceInfo: body.u8(headset_.paired() ? 1 : 0); break;
        case link::Op::Pair: body.i32le(headset_.pair()); break;
        case link::Op::RequestAccess:
            headset_.requestAccess();
            body.i32le(0);
            break;
        case link::Op::Services: {
            // With servicesFailFirst 2, the first two discoveries on this link fail and the third
            // succeeds.
            if (++serviceDiscoveries_ <= faults.servicesFailFirst) {
                body.u8(kGattUnreachable).u8(0);
                break;
            }
            const auto& layout = gattLayout(faults.gattLayout);
            // The count travels in one byte, which limits a layout to 255 services.
            body.u8(kGattSuccess).u8(static_cast<std::uint8_t>(layout.size()));
            for (const auto& service : layout) body.u16le(service.handle).bytes(service.uuid);
            break;
        }
        case link::Op::Characteristics: discoverCharacteristics(request, faults, body); break;
        case link::Op::WriteDescriptor: writeDescriptor(request, faults, body); break;
        case link::Op::Write: writeCommand(request, faults, exchange, body); break;
        // decodeRequest() casts the operation byte unchecked, so values outside the enumeration do
        // arrive here.
        default: exchange.response.error = 0x80004001;  // not implemented
    }
    return exchange;
}

void BleLinkSession::discoverCharacteristics(const link::Request& request, const Faults& faults, ByteWriter& body) {
    const GattServiceEntry* service =
        request.body.size() >= 2 ? findService(gattLayout(faults.gattLayout), readU16le(request.body, 0)) : nullptr;
    if (!service) {
        // Failures carry a count of 0 after the status, so a reader finds the same two leading
        // bytes as on success.
        body.u8(kGattProtocolError).u8(0);
        return;
    }
    if (faults.characteristicsFailFor.count(service->uuid) != 0) {
        body.u8(kGattUnreachable).u8(0);
        return;
    }
    body.u8(kGattSuccess).u8(static_cast<std::uint8_t>(service->characteristics.size()));
    for (const auto& characteristic : service->characteristics)
        body.u16le(characteristic.handle).bytes(characteristic.uuid).u32le(characteristic.properties);
}

// The request is a 16-bit handle and one byte, where 0 ends the subscription and anything else
// starts it. A shorter request gets the same protocol error as an unknown handle.
void BleLinkSession::writeDescriptor(const link::Request& request, const Faults& faults, ByteWriter& body) {
    const auto* characteristic = request.body.size() >= 3
                                     ? findCharacteristic(gattLayout(faults.gattLayout), readU16le(request.body, 0))
                                     : nullptr;
    if (!characteristic || (characteristic->properties & gatt_property::kNotify) == 0) {
        body.u8(kGattProtocolError);
        return;
    }
    const std::uint8_t status =
        statusFor(faults.descriptorWriteStatusOf, characteristic->handle, faults.descriptorWriteStatus);
    // A status forced by the switches leaves the subscription as it was.
    if (status == kGattSuccess) headset_.setSubscribed(characteristic->handle, request.body[2] != 0);
    body.u8(status);
}

void BleLinkSession::writeCommand(const link::Request& request, const Faults& faults, Exchange& exchange,
                                  ByteWriter& body) {
    const auto* characteristic = request.body.size() >= 2
                                     ? findCharacteristic(gattLayout(faults.gattLayout), readU16le(request.body, 0))
                                     : nullptr;
    if (!characteristic || (characteristic->properties & gatt_property::kWrite) == 0) {
        body.u8(kGattProtocolError);
        return;
    }
    // Tested after the characteristic, so a bad handle gives a protocol error even without access.
    // This refusal goes into the response's error field and leaves the body empty.
    if (faults.requireAccess && !headset_.accessGranted()) {
        exchange.response.error = kInsufficientEncryption;
        return;
    }
    const std::uint8_t status = statusFor(faults.writeStatusOf, characteristic->handle, faults.gattWriteStatus);
    body.u8(status);
    // A write that is reported as failed never reaches the headset and changes nothing there.
    if (status != kGattSuccess) return;
    const std::span<const std::uint8_t> value(request.body.begin() + 2, request.body.end());
    const auto command = wire::parseGattCommand(value);
    // The write itself succeeded, so the client sees success and no notification follows.
    if (!command) return;
    GattAnswer answer = headset_.answerGatt(*command);
    exchange.delay = answer.delay;
    // Responses come before notices, and both go out on the same characteristic.
    for (Bytes& copy : answer.responses) exchange.notifications.push_back({gatt_handle::kResponse, std::move(copy)});
    for (Bytes& notice : answer.notices) exchange.notifications.push_back({gatt_handle::kResponse, std::move(notice)});
    exchange.injections = std::move(answer.injections);
}

void BleLinkSession::stream(std::stop_token stop) {
    const double rate = headset_.config().metricsRateHz;
    // At least 1, because it divides n below: a rate of 0.4 rounds to 0 and would divide by zero.
    // At 3.6 the contact goes out every 4 frames.
    const auto framesPerSecond = static_cast<std::uint64_t>(std::max(1.0, std::round(rate)));
    // Runs on across sessions on the same link, while n starts again with each run.
    std::uint64_t index = 0;  // metrics frames made on this link
    ChunkShaper chunks;
    Nanoseconds since = openedAt_;
    while (!stop.stop_requested()) {
        const auto run = headset_.waitForSession(since, stop);
        if (!run) return;
        for (std::uint64_t n = 0;; ++n) {
            const Nanoseconds at = frameDue(run->anchor, rate, n);
            if (!headset_.clock().sleepUntil(at, stop)) return;
            if (!headset_.sessionRunContinues(run->run)) {
                since = at;
                break;
            }
            const Faults faults = headset_.faults();
            if (!delayFrame(faults, index + 1, at, stop)) return;
            // Once a second, the contact as it is that far into the session (a link opened late joins it there).
            const auto sessionSecond = std::chrono::duration_cast<std::chrono::seconds>(at - run->began).count();
            if (n % framesPerSecond == 0 &&
                !notify(gatt_handle::kData, headset_.sensorQuality(static_cast<std::uint64_t>(sessionSecond))))
                return;
            // Advances even when nobody is subscribed, since notify() then reports success and the
            // stream keeps its pace.
            const auto frame = headset_.metricsFrame(index++);
            // One shaper serves the link for its whole life, and for each chunk the inner loop
            // sends however many values it gives back.
            for (Bytes& chunk : wire::eegChunks(frame, headset_.config().chunkPayload))
                for (Bytes& value : chunks.pass(std::move(chunk), faults.chunks))
                    if (!notify(gatt_handle::kData, std::move(value))) return;
            // Compares frames made since the link opened: set to 5 after 100 frames, it closes the
            // link after the next one.
            if (faults.gattCloseAfterFrames != 0 && index >= faults.gattCloseAfterFrames) return;  // the link drops
        }
    }
}

}  // namespace ostrelle::sim
