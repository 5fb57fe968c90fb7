/*
 * Serves simulated headsets over Unix sockets, with one server thread that accepts connections,
 * answers JSON control requests and reaps ended sessions. An accepted connection becomes a session
 * with threads of its own, which reports its end by waking the server through an eventfd. The set
 * of listening sockets is rebuilt from the headsets' configuration, their faults and the running
 * sessions whenever one of these changes. While the server runs, it alone touches the listeners
 * and sessions; other threads ask for a rebuild through a counter under a mutex and wait for it.
 */
#include "ostrelle_sim/simulator.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdlib.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <system_error>

#include "description_ranges.hpp"
#include "json_numbers.hpp"
#include "ostrelle_sim/link.hpp"
#include "sessions.hpp"

namespace ostrelle::sim {

using nlohmann::json;

namespace {

enum class ChannelKind { Framed, Data, Ble };

CommandChannel linkOf(ChannelKind kind) {
    switch (kind) {
        case ChannelKind::Framed: return CommandChannel::Framed;
        case ChannelKind::Data: return CommandChannel::DataChannel;
        case ChannelKind::Ble: break;
    }
    return CommandChannel::Gatt;
}

// The server thread reads control requests itself, so a client that connects and sends nothing
// holds up accepting and reaping for at most this long.
constexpr int kControlReadTimeoutMs = 1000;
// Upper bound on one wait in serve. Wakes normally end the wait sooner; the timeout makes the loop
// look at its state again regardless.
constexpr int kReapIntervalMs = 100;

// Takes every connection waiting on a listening socket and keeps the first whose client is still there (or
// left something to read); one whose client already hung up is dropped, and any after the kept one came in
// the same instant and is closed, as refused.
UniqueFd takeOneConnection(const UniqueFd& listening) {
    UniqueFd taken;
    // The zero timeout makes this a check, not a wait: accept is called just when a connection is
    // pending, and the loop ends once the queue is empty.
    for (pollfd waiting{listening.get(), POLLIN, 0}; ::poll(&waiting, 1, 0) == 1; waiting.revents = 0) {
        UniqueFd client(::accept4(listening.get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (!client) break;
        // The surplus client is closed here, as its descriptor goes out of scope with this
        // iteration.
        if (taken) continue;
        pollfd state{client.get(), POLLIN, 0};
        std::uint8_t byte = 0;
        // A hang-up alone is not enough: a client that wrote a command and closed at once still
        // has bytes queued. The peek returns 0 just at end of stream, and it leaves the bytes for
        // the session to read.
        const bool gone = ::poll(&state, 1, 0) == 1 && (state.revents & POLLHUP) != 0 &&
                          ::recv(client.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
        if (!gone) taken = std::move(client);
    }
    return taken;
}

std::string hexText(const Bytes& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) text += fmt::format("{:02X}", byte);
    return text;
}

}  // namespace

// A channel the simulator serves. While a connection holds it the socket stops listening (its file stays, so
// a connect is refused) and it listens again once that connection has ended.
struct Simulator::Listener {
    // Not owned; points at a headset held in headsets_, which outlives the listener.
    Headset* headset;
    ChannelKind kind;
    int channel;
    std::string path;
    // Empty while a session holds the channel, which also keeps it out of the poll set.
    UniqueFd fd;
    bool busy = false;
};

// Carries its own copies of kind and path, because syncListeners replaces the whole listener list
// while sessions go on. The path is what marks a channel as busy there.
struct Simulator::Served {
    std::unique_ptr<Session> session;
    Headset* headset;
    ChannelKind kind;
    std::string path;
};

struct Simulator::Impl {
    UniqueFd control;
    UniqueFd wake;
    std::vector<Listener> listeners;
    std::vector<Served> sessions;
    bool running = false;
    std::atomic<bool> stopping{false};

    std::mutex syncMutex;
    std::condition_variable synced;
    // Tickets for listener rebuilds: a caller raises syncRequested and waits until syncDone
    // reaches its number. Both are guarded by syncMutex.
    std::uint64_t syncRequested = 0;
    std::uint64_t syncDone = 0;
};

std::string makeTemporarySocketFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the X characters in place, so pattern
    // holds the real path afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/ostrelle-sim-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create a socket folder under " + pattern);
    return pattern;
}

// Headsets are held by pointer so that their addresses stay fixed for the listeners and sessions
// that refer to them. They take the clock by reference, and clock_ shares its ownership.
Simulator::Simulator(SimulatorConfig config, std::string socketFolder, std::shared_ptr<Clock> clock)
    : folder_(std::move(socketFolder)), clock_(std::move(clock)), impl_(std::make_unique<Impl>()) {
    for (HeadsetConfig& headset : config.headsets)
        headsets_.push_back(std::make_unique<Headset>(std::move(headset), *clock_));
}

Simulator::~Simulator() { stop(); }

// An unknown address throws; control turns that into an error answer.
Headset& Simulator::headset(std::uint64_t address) {
    for (auto& headset : headsets_)
        if (headset->address() == address) return *headset;
    throw std::out_of_range("no simulated headset " + formatAddress(address));
}

std::vector<Headset*> Simulator::headsets() {
    std::vector<Headset*> result;
    for (auto& headset : headsets_) result.push_back(headset.get());
    return result;
}

void Simulator::start() {
    if (impl_->running) return;
    impl_->control = link::listenUnix(link::controlSocketPath(folder_), SOCK_SEQPACKET);
    impl_->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!impl_->wake) throw std::system_error(errno, std::generic_category(), "eventfd");
    // Runs before the thread starts, so the sockets accept connections by the time start returns,
    // and a failure to open one reaches the caller as an exception.
    syncListeners();
    impl_->running = true;
    impl_->stopping = false;
    server_ = std::thread([this] {
        pthread_setname_np(pthread_self(), "sim-server");
        serve();
    });
}

// The server thread must be joined before the sessions and listeners are touched, since it uses
// them without a lock. The wake descriptor is left open: session threads may still call wake
// through onFinish while they are being stopped.
void Simulator::stop() {
    if (!impl_->running) return;
    impl_->stopping = true;
    wake();
    if (server_.joinable()) server_.join();
    for (Served& served : impl_->sessions) {
        served.session.reset();  // stops and joins its threads
        served.headset->channelClosed(linkOf(served.kind));
    }
    impl_->sessions.clear();
    for (Listener& listener : impl_->listeners) ::unlink(listener.path.c_str());
    impl_->listeners.clear();
    ::unlink(link::controlSocketPath(folder_).c_str());
    impl_->control.reset();
    impl_->running = false;
}

// Callable from any thread. The eventfd adds up its writes, so several wakes before the server
// reads it merge into one pass, and being non-blocking it cannot stall the caller.
void Simulator::wake() {
    const std::uint64_t one = 1;
    if (impl_->wake) [[maybe_unused]]
        auto ignored = ::write(impl_->wake.get(), &one, sizeof one);
}

// Builds the list of channels that should exist now, then carries over open sockets from the old
// list by matching paths. While the server thread runs, this must run on that thread.
void Simulator::syncListeners() {
    std::vector<Listener> wanted;
    for (auto& headset : headsets_) {
        const HeadsetConfig& config = headset->config();
        const Faults faults = headset->faults();
        const auto add = [&](ChannelKind kind, int channel, std::string path) {
            // Refusals go by RFCOMM channel number. The BLE entry's 0 is just a filler, so it is
            // exempt from the check.
            if (kind != ChannelKind::Ble && faults.refusedChannels.count(channel) != 0) return;
            // Taken from the running sessions and not from the old listeners, so a channel frees
            // up as soon as its session has left the list.
            const bool busy = std::any_of(impl_->sessions.begin(), impl_->sessions.end(),
                                          [&](const Served& s) { return s.path == path; });
            wanted.push_back({headset.get(), kind, channel, std::move(path), {}, busy});
        };
        if (config.rfcomm) {
            if (config.family == Family::Strova)
                add(ChannelKind::Framed, config.commandChannel,
                    link::rfcommSocketPath(folder_, config.address, config.commandChannel));
            add(ChannelKind::Data, config.effectiveDataChannel(),
                link::rfcommSocketPath(folder_, config.address, config.effectiveDataChannel()));
        }
        if (config.ble) add(ChannelKind::Ble, 0, link::bleSocketPath(folder_, config.address));
    }
    // Keep the sockets that stay, close the ones no longer wanted, open the new ones.
    for (Listener& listener : impl_->listeners) {
        auto same =
            std::find_if(wanted.begin(), wanted.end(), [&](const Listener& w) { return w.path == listener.path; });
        // Removing the file as well makes later connects fail; a session already running on this
        // path keeps its own descriptor and goes on.
        if (same == wanted.end()) {
            ::unlink(listener.path.c_str());
        } else if (!same->busy) {
            // For a channel whose session has just ended the old descriptor is empty, so nothing
            // is carried over and the loop below opens it again. A busy one is skipped and keeps
            // its socket file.
            same->fd = std::move(listener.fd);
        }
    }
    for (Listener& listener : wanted)
        if (!listener.fd && !listener.busy)
            listener.fd =
                link::listenUnix(listener.path, listener.kind == ChannelKind::Ble ? SOCK_SEQPACKET : SOCK_STREAM);
    impl_->listeners = std::move(wanted);
}

// Returns after the listeners have been brought in line with the new faults, so a connect made
// afterwards meets them. A socket that cannot be opened is reported by the server thread and does
// not hold the caller back.
void Simulator::setFaults(std::uint64_t address, const Faults& faults) {
    headset(address).setFaults(faults);
    // A control request arrives here on the server thread itself, which would wait forever for its
    // own next pass; it rebuilds directly instead.
    if (!impl_->running || std::this_thread::get_id() == serverId_.load()) {
        syncListeners();
        return;
    }
    std::unique_lock lock(impl_->syncMutex);
    // If two callers draw tickets 5 and 6 before the server gets round to it, a single rebuild
    // sets syncDone to 6 and releases both.
    const std::uint64_t ticket = ++impl_->syncRequested;
    wake();
    impl_->synced.wait(lock, [&] { return impl_->syncDone >= ticket || impl_->stopping; });
}

json Simulator::deviceList() const {
    json devices = json::array();
    for (const auto& headset : headsets_) {
        json entry = describeHeadset(headset->config());
        const std::string name = headset->name();
        // Sent as byte values because a name need not be valid UTF-8, and dumping a JSON string
        // that is not would throw.
        entry["name_bytes"] = std::vector<std::uint8_t>(name.begin(), name.end());
        entry["os_connected"] = headset->osConnected();
        devices.push_back(std::move(entry));
    }
    return json{{"devices", devices}};
}

// Every standard exception below, from a missing key to an unknown address or a value out of
// range, becomes an error answer, so a bad request does not end the server thread.
json Simulator::control(const json& request) {
    try {
        const std::string op = request.at("op").get<std::string>();
        if (op == "list") return deviceList();
        Headset& target = headset(parseAddress(request.at("address").get<std::string>()));
        if (op == "faults") {
            setFaults(target.address(), parseFaults(request.at("faults"), target.faults()));
        } else if (op == "set") {
            // Fields are applied one at a time in this order and absent ones are left alone. When
            // one throws, those before it stay set.
            if (request.contains("battery"))
                target.setBatteryLevel(numberIn(request["battery"], "battery", description_ranges::kBattery));
            if (request.contains("connected_count"))
                target.setConnectedCount(
                    numberIn(request["connected_count"], "connected_count", description_ranges::kConnectedCount));
            if (request.contains("os_connected")) target.setOsConnected(request["os_connected"].get<bool>());
            if (request.contains("name")) target.setName(request["name"].get<std::string>());
            if (request.contains("contact")) target.setContact(parseSignalContact(request["contact"]));
        } else if (op == "inject") {
            // The routing keys are taken off a copy, leaving parseInjection just the fields of the
            // injection.
            json injection = request;
            injection.erase("op");
            injection.erase("address");
            target.inject(parseInjection(injection));
        } else if (op == "drop_link") {
            const CommandChannel link = parseChannelName(request.at("channel").get<std::string>());
            return json{{"ok", true}, {"dropped", target.dropLink(link)}};
        } else if (op == "log") {
            json commands = json::array();
            for (const CommandRecord& record : target.commandLog())
                commands.push_back({{"channel", channelName(record.channel)}, {"bytes", hexText(record.bytes)}});
            return json{{"commands", commands}};
        } else if (op == "clear_log") {
            target.clearCommandLog();
        } else if (op == "channels") {
            json open = json::object();
            for (CommandChannel channel : {CommandChannel::Framed, CommandChannel::DataChannel, CommandChannel::Gatt})
                open[channelName(channel)] = target.openChannels(channel);
            return json{
                {"open", open}, {"received_bytes", target.receivedByteCount()}, {"frames", target.framesProduced()}};
        } else {
            return json{{"error", "unknown op " + op}};
        }
        return json{{"ok", true}};
    } catch (const std::exception& e) {
        return json{{"error", e.what()}};
    }
}

void Simulator::serve() {
    // Set before any request is handled, because setFaults compares against it to know whether it
    // may wait.
    serverId_ = std::this_thread::get_id();
    std::vector<pollfd> fds;
    while (!impl_->stopping) {
        {
            std::lock_guard lock(impl_->syncMutex);
            // The mutex is held through the rebuild, so no ticket can be drawn meanwhile and
            // setting syncDone to syncRequested covers just the requests this rebuild has seen.
            if (impl_->syncDone < impl_->syncRequested) {
                try {
                    syncListeners();
                } catch (const std::exception& e) {
                    std::cerr << "ostrelle-headset-sim: " << e.what() << '\n';
                }
                // Advances even when the rebuild threw; otherwise the waiting callers would stay
                // blocked.
                impl_->syncDone = impl_->syncRequested;
                impl_->synced.notify_all();
            }
        }
        // Sessions that ended give their channel back: the socket listens again first (a connection made now
        // waits in its queue until the old session is gone), then the count goes down.
        std::vector<Served> ended;
        for (auto it = impl_->sessions.begin(); it != impl_->sessions.end();) {
            if (it->session->finished()) {
                // Moved out of the list before syncListeners runs, since a session still in it
                // would mark its path busy and keep the socket closed.
                ended.push_back(std::move(*it));
                it = impl_->sessions.erase(it);
            } else {
                ++it;
            }
        }
        if (!ended.empty()) {
            try {
                syncListeners();
            } catch (const std::exception& e) {
                std::cerr << "ostrelle-headset-sim: " << e.what() << '\n';
            }
            for (Served& served : ended) {
                served.session.reset();  // stops and joins its threads
                served.headset->channelClosed(linkOf(served.kind));
            }
        }

        fds.clear();
        fds.push_back({impl_->wake.get(), POLLIN, 0});
        fds.push_back({impl_->control.get(), POLLIN, 0});
        // Needed because closed listeners are skipped: with listeners 0, 1 and 2 and the second
        // busy, polled is {0, 2} and fds[3] belongs to listener 2.
        std::vector<std::size_t> polled;  // listeners with a listening socket, in the order of fds[2...]
        for (std::size_t i = 0; i < impl_->listeners.size(); ++i) {
            if (!impl_->listeners[i].fd) continue;
            polled.push_back(i);
            fds.push_back({impl_->listeners[i].fd.get(), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), kReapIntervalMs) < 0) {
            if (errno == EINTR) continue;
            std::cerr << "ostrelle-headset-sim: poll failed: " << std::strerror(errno) << '\n';
            return;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count = 0;
            // Reading sets the eventfd back to zero; left unread, it would make every later poll
            // return at once.
            [[maybe_unused]] auto ignored = ::read(impl_->wake.get(), &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) {
            // Each control connection carries one request and one answer, and is closed when
            // client goes out of scope.
            UniqueFd client(::accept4(impl_->control.get(), nullptr, nullptr, SOCK_CLOEXEC));
            pollfd readable{client.get(), POLLIN, 0};
            std::vector<char> message(link::kMaxMessage);
            if (client && ::poll(&readable, 1, kControlReadTimeoutMs) == 1) {
                // The socket keeps message boundaries, so one read takes a whole request. When the
                // client closed without sending, answer stays empty and dumps as null.
                const ssize_t n = ::recv(client.get(), message.data(), message.size(), 0);
                json answer;
                if (n > 0) {
                    // The last argument turns parse exceptions off; bad text gives a discarded
                    // value, which is tested next.
                    const json request = json::parse(message.begin(), message.begin() + n, nullptr, false);
                    answer = request.is_discarded() ? json{{"error", "not JSON"}} : control(request);
                }
                const std::string text = answer.dump();
                ::send(client.get(), text.data(), text.size(), MSG_NOSIGNAL);
            }
            continue;  // a request may have changed the listeners; waiting connections are seen on the next poll
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if ((fds[i + 2].revents & POLLIN) == 0) continue;
            Listener& listener = impl_->listeners[polled[i]];
            UniqueFd client = takeOneConnection(listener.fd);
            // Each waiting client had already gone, so the listener stays open for the next one.
            if (!client) continue;
            // One connection at a time: stop listening at once, so that the next connect is refused.
            listener.fd.reset();
            listener.busy = true;
            // Runs on a session thread, which cannot join itself, so it just wakes the server; the
            // next pass finds the session finished and destroys it here.
            const auto onFinish = [this] { wake(); };
            Headset& headset = *listener.headset;
            std::unique_ptr<Session> session;
            switch (listener.kind) {
                case ChannelKind::Framed:
                    session = std::make_unique<FramedCommandSession>(headset, std::move(client), onFinish);
                    break;
                case ChannelKind::Data:
                    session = std::make_unique<RawDataSession>(headset, std::move(client), onFinish);
                    break;
                case ChannelKind::Ble:
                    session = std::make_unique<BleLinkSession>(headset, std::move(client), onFinish);
                    break;
            }
            // From here on the path counts as busy in syncListeners, so a rebuild during the
            // session does not open the socket again.
            impl_->sessions.push_back({std::move(session), listener.headset, listener.kind, listener.path});
            listener.headset->channelOpened(linkOf(listener.kind));
        }
    }
    // Taking the mutex closes a gap: a caller in setFaults either sees stopping when it checks, or
    // is already waiting when this notification comes.
    std::lock_guard lock(impl_->syncMutex);
    impl_->synced.notify_all();
}

}  // namespace ostrelle::sim
