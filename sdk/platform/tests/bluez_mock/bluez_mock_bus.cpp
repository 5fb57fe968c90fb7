/*
 * Starts a private D-Bus daemon and a Python process that plays bluetoothd, both as children of
 * the test program, and talks to them over one GDBus connection. The constructor's steps depend on
 * each other: startBus makes the daemon print its address into a pipe and connects to it, then
 * startBluetoothd hands that address to the mock and polls over the same connection until
 * org.bluez answers. Tests then work through call, which turns an error reply into BusCallError;
 * the control methods are thin wrappers around it. shutDown undoes everything in reverse and
 * serves both the destructor and a constructor that fails halfway.
 */
#include "bluez_mock_bus.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace ostrelle_test {

namespace {

// An absolute path, because execve does not search PATH.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kControlInterface = "com.ostrelle.BluezMock";
constexpr std::chrono::seconds kStartLimit{30};
constexpr std::chrono::seconds kStopLimit{10};
constexpr std::chrono::milliseconds kPollPause{10};

using Clock = std::chrono::steady_clock;

// The environment of this process with the given variables set and the preloads dropped: the shim is for the
// program under test, not for the bus or the mock.
std::vector<std::string> childEnvironment(const std::vector<std::pair<std::string, std::string>>& set) {
    std::vector<std::string> result;
    // Inherited entries named in set are left out, so the value appended below is the only one of
    // its name; with two, a lookup would usually stop at the inherited one. The Python variables
    // would point the mock at other modules.
    const auto replaced = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('='));
        if (name == "LD_PRELOAD" || name == "PYTHONHOME" || name == "PYTHONPATH") return true;
        return std::any_of(set.begin(), set.end(), [&](const auto& variable) { return variable.first == name; });
    };
    for (char** entry = environ; *entry; ++entry)
        if (!replaced(*entry)) result.emplace_back(*entry);
    for (const auto& [name, value] : set) result.push_back(name + "=" + value);
    return result;
}

// Builds the null-terminated array execve expects. The pointers lead into the strings' own
// buffers, so texts must outlive the result and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

// Starts a program with standard output and error going to the given descriptors. The child ends when this
// process does (parent-death signal), so a test that dies leaves nothing running.
pid_t spawn(std::vector<std::string> arguments, std::vector<std::string> environment, int output, int errors) {
    // Both arrays are built before the fork because they allocate: in the child, another thread's
    // copy of the heap lock could stay held forever.
    std::vector<char*> argv = pointers(arguments);
    std::vector<char*> envp = pointers(environment);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    if (pid == 0) {
        // Only async-signal-safe calls from here on: the test program has other threads.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent ended between fork and prctl, its death signal will not come any more. The
        // changed parent pid shows that, and the child leaves by itself.
        if (::getppid() != parent) ::_exit(127);
        const int input = ::open("/dev/null", O_RDONLY);
        if (input >= 0) ::dup2(input, 0);
        // dup2 clears close-on-exec on the copy, so descriptors 1 and 2 survive execve while the
        // originals opened with O_CLOEXEC close. A negative descriptor leaves the inherited stream
        // in place.
        if (output >= 0) ::dup2(output, 1);
        if (errors >= 0) ::dup2(errors, 2);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // A pid only means that the fork worked. A program that cannot be executed shows up later, as
    // a child that ended with status 127.
    return pid;
}

// The first line the descriptor gives within the limit, without its newline; empty when none came.
std::string readLine(int fd, std::chrono::milliseconds limit) {
    std::string line;
    const auto deadline = Clock::now() + limit;
    while (line.find('\n') == std::string::npos) {
        // Computed anew each round, so partial lines and interrupted polls cannot stretch the
        // total wait beyond limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return {};
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file before a newline means the writer is gone; the partial line is dropped and
        // the caller sees an empty string.
        if (n <= 0) return {};
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line.substr(0, line.find('\n'));
}

std::string makeTemporaryFolder() {
    // mkdtemp replaces the X characters in place, hence the writable string, and creates the
    // folder for this user only.
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrelle-bluez-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    return pattern;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

}  // namespace

BluezMockBus::BluezMockBus(std::string simulatorFolder, std::chrono::milliseconds headsetWait)
    : simulatorFolder_(std::move(simulatorFolder)), headsetWait_(headsetWait), folder_(makeTemporaryFolder()) {
    try {
        startBus();
        startBluetoothd();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so a daemon already
        // started has to be stopped here.
        shutDown();
        throw;
    }
}

BluezMockBus::~BluezMockBus() { shutDown(); }

// The mock goes first, while its bus still exists, and the connection is closed before the daemon
// ends. Each step skips what was never started and resets its member, so a half-built object and a
// second call are both fine.
void BluezMockBus::shutDown() {
    stopProcess(mockPid_);
    if (connection_) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
        connection_ = nullptr;
    }
    stopProcess(busPid_);
    // With an error_code, a file that cannot be removed does not throw out of the destructor.
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
}

void BluezMockBus::startBus() {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const std::string log = folder_ + "/bus.log";
    // If the log cannot be opened, errors is -1 and the daemon keeps this process's standard
    // error.
    const int errors = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    try {
        // --nofork keeps the daemon in the very process whose pid is stored, so stopProcess can
        // signal and reap it. --print-address=1 writes to descriptor 1, which is the pipe.
        busPid_ =
            spawn({OSTRELLE_DBUS_DAEMON, std::string("--config-file=") + OSTRELLE_BLUEZ_MOCK_DIR + "/system_bus.conf",
                   "--address=unix:path=" + folder_ + "/system_bus_socket", "--nofork", "--print-address=1"},
                  childEnvironment({}), pipe[1], errors);
    } catch (...) {
        ::close(pipe[0]);
        ::close(pipe[1]);
        if (errors >= 0) ::close(errors);
        throw;
    }
    ::close(pipe[1]);
    if (errors >= 0) ::close(errors);
    // The parent's write end is closed by now, so a daemon that exits early gives end of file and
    // fails at once instead of after the 30 seconds.
    busAddress_ = readLine(pipe[0], kStartLimit);
    ::close(pipe[0]);
    if (busAddress_.empty()) {
        std::ifstream text(log);
        std::stringstream content;
        content << text.rdbuf();
        throw std::runtime_error("dbus-daemon did not start: " + content.str());
    }
    GError* error = nullptr;
    // The client flag runs the authentication handshake; the message bus flag sends the Hello that
    // a bus daemon requires before it routes messages.
    connection_ = g_dbus_connection_new_for_address_sync(
        busAddress_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!connection_) {
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("cannot connect to the private bus: " + message);
    }
}

void BluezMockBus::startBluetoothd() {
    if (mockPid_ > 0) return;
    const std::string log = folder_ + "/bluetoothd.log";
    // Appending keeps the text of earlier runs when a test stops and restarts the mock.
    const int output = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (output < 0) throw std::runtime_error("cannot open " + log);
    try {
        // --system makes dbusmock use the system bus, which DBUS_SYSTEM_BUS_ADDRESS redirects to
        // the private one. Unbuffered output puts the mock's last words in the log before an error
        // message quotes it.
        mockPid_ = spawn({kPython, "-m", "dbusmock", "--system", "--template",
                          std::string(OSTRELLE_BLUEZ_MOCK_DIR) + "/ostrelle_bluez.py"},
                         childEnvironment({{"OSTRELLE_SIM_DIR", simulatorFolder_},
                                           {"DBUS_SYSTEM_BUS_ADDRESS", busAddress_},
                                           {"OSTRELLE_BLUEZ_MOCK_WAIT_MS", std::to_string(headsetWait_.count())},
                                           {"PYTHONUNBUFFERED", "1"},
                                           {"PYTHONDONTWRITEBYTECODE", "1"}}),
                         output, output);
    } catch (...) {
        ::close(output);
        throw;
    }
    ::close(output);
    const auto deadline = Clock::now() + kStartLimit;
    for (;;) {
        int status = 0;
        if (::waitpid(mockPid_, &status, WNOHANG) == mockPid_) {
            // waitpid has reaped the child, so the pid may be reused; forgetting it keeps
            // stopProcess from signalling a stranger.
            mockPid_ = -1;
            throw std::runtime_error("the mocked bluetoothd ended at its start:\n" + bluetoothdLog());
        }
        if (nameHasOwner("org.bluez")) {
            // Answered once the template has loaded: the adapter and the headsets are there from now on.
            call("/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects");
            return;
        }
        if (Clock::now() > deadline) {
            stopProcess(mockPid_);
            throw std::runtime_error("org.bluez did not appear on the bus:\n" + bluetoothdLog());
        }
        std::this_thread::sleep_for(kPollPause);
    }
}

void BluezMockBus::stopBluetoothd() {
    stopProcess(mockPid_);
    const auto deadline = Clock::now() + kStopLimit;
    // The daemon drops the name when it notices the closed connection, which can be shortly after
    // the process has been reaped.
    while (nameHasOwner("org.bluez")) {
        if (Clock::now() > deadline) throw std::runtime_error("org.bluez stays on the bus after bluetoothd ended");
        std::this_thread::sleep_for(kPollPause);
    }
}

void BluezMockBus::stopProcess(pid_t& pid) const {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + kStopLimit;
    int status = 0;
    // Zero means still running; the pid or an error ends the loop. After SIGKILL the blocking
    // waitpid collects the child so that no zombie stays.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pid = -1;
}

// Asks the daemon itself, so it gets an answer even while nobody owns the name.
bool BluezMockBus::nameHasOwner(const char* name) const {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", name),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<int>(kCallTimeout.count()), nullptr, &error);
    if (!reply) {
        const std::string message = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw std::runtime_error("NameHasOwner failed: " + message);
    }
    // GLib writes a whole int for "b", so the target must be a gboolean and not a one-byte bool.
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned != FALSE;
}

std::string BluezMockBus::bluetoothdLog() const {
    std::ifstream text(folder_ + "/bluetoothd.log");
    std::stringstream content;
    content << text.rdbuf();
    return content.str();
}

VariantPtr BluezMockBus::call(const std::string& path, const std::string& interface, const std::string& method,
                              GVariant* parameters, std::chrono::milliseconds timeout) const {
    GError* raw = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection_, "org.bluez", path.c_str(), interface.c_str(),
                                                  method.c_str(), parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                  static_cast<int>(timeout.count()), nullptr, &raw);
    if (reply) return VariantPtr(reply);
    std::unique_ptr<GError, ErrorFree> error(raw);
    std::string name = "unknown";
    // A failure raised on this side, such as a timeout, has no remote name and stays "unknown".
    // Stripping removes the name GDBus puts before the message, since BusCallError adds it again.
    if (gchar* remote = g_dbus_error_get_remote_error(error.get())) {
        name = remote;
        g_free(remote);
        g_dbus_error_strip_remote_error(error.get());
    }
    throw BusCallError(name, error->message);
}

void BluezMockBus::refresh() { call("/", kControlInterface, "Refresh"); }

void BluezMockBus::setResolveServices(const std::string& address, bool resolve) {
    // The bool is promoted to int in the variable arguments, which is what "b" reads.
    call("/", kControlInterface, "SetResolveServices", g_variant_new("(sb)", address.c_str(), resolve));
}

void BluezMockBus::setPaired(const std::string& address, bool paired) {
    call("/", kControlInterface, "SetPaired", g_variant_new("(sb)", address.c_str(), paired));
}

void BluezMockBus::removeAdapter() { call("/", kControlInterface, "RemoveAdapter"); }

void BluezMockBus::addAdapter() { call("/", kControlInterface, "AddAdapter"); }

void BluezMockBus::setBlocked(bool blocked) {
    call("/", kControlInterface, "SetBlocked", g_variant_new("(b)", blocked));
}

std::string BluezMockBus::lastWriteType(const std::string& characteristicPath) {
    const VariantPtr reply =
        call("/", kControlInterface, "GetLastWriteType", g_variant_new("(o)", characteristicPath.c_str()));
    const gchar* text = nullptr;
    // "&s" borrows the text from reply; the returned string copies it before reply is released.
    g_variant_get(reply.get(), "(&s)", &text);
    return text;
}

std::string BluezMockBus::devicePath(const std::string& address) {
    std::string digits = address;
    // Lower-case hex digits are accepted too: "02:0e" becomes "02_0E". The cast to unsigned char
    // matters because toupper is undefined for negative values.
    std::transform(digits.begin(), digits.end(), digits.begin(), [](char c) {
        return c == ':' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    return std::string(kAdapterPath) + "/dev_" + digits;
}

}  // namespace ostrelle_test
