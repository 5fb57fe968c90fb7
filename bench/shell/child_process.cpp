/*
 * Starts a program with fork and execve, keeps the read end of a pipe on one of its outputs and
 * hands that output back line by line. Both readLine and drainUntil take their bytes through
 * readSome, which adds them to pending_, the text not yet returned, and to transcript_, a bounded
 * tail. Ending the program reaps it and clears pid_, so the destructor may call end() again; the
 * pipe stays open until then.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace ostrelle::bench {
namespace {

constexpr std::size_t kTranscriptBytes = 8192;

// The pointers lead into the given strings, which must outlive them unchanged. The closing null is
// how execve finds the end of the list.
std::vector<char*> pointersTo(const std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           Captured captured) {
    // Everything the child needs is made before fork: it only calls async-signal-safe functions.
    const std::vector<char*> args = pointersTo(argv);
    const std::vector<char*> env = pointersTo(environment);
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal would ever come; a changed
        // parent id reveals that.
        if (getppid() != parent) _exit(127);
        const int capturedFd = static_cast<int>(captured);
        dup2(devNull, STDIN_FILENO);
        dup2(capturedFd == STDOUT_FILENO ? pipeEnds[1] : devNull, STDOUT_FILENO);
        dup2(capturedFd == STDERR_FILENO ? pipeEnds[1] : devNull, STDERR_FILENO);
        execve(args[0], args.data(), env.data());
        _exit(127);
    }
    // Saved at once, as the close calls below may overwrite errno.
    const int forkError = errno;
    // While the parent held a write end, reading would never reach the end of the output.
    close(pipeEnds[1]);
    if (devNull >= 0) close(devNull);
    if (pid_ < 0) {
        close(pipeEnds[0]);
        throw std::runtime_error(std::string("fork: ") + std::strerror(forkError));
    }
    output_ = pipeEnds[0];
}

ChildProcess::~ChildProcess() {
    end(std::chrono::seconds(5));
    if (output_ >= 0) close(output_);
}

bool ChildProcess::readSome(Clock::time_point deadline) {
    if (outputEnded_) return false;
    // Rounded up, so 0.4 ms left waits 1 ms instead of spinning on zero timeouts. A passed
    // deadline becomes 0, which still collects output already waiting.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{.fd = output_, .events = POLLIN, .revents = 0};
    const int polled = poll(&ready, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (polled < 0 && errno == EINTR) return true;
    if (polled < 0) outputEnded_ = true;
    if (polled <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) {
        outputEnded_ = true;
        return false;
    }
    pending_.append(buffer, static_cast<std::size_t>(got));
    transcript_.append(buffer, static_cast<std::size_t>(got));
    // Drops the oldest bytes: 8000 kept plus 4096 new loses the first 3904.
    if (transcript_.size() > kTranscriptBytes) transcript_.erase(0, transcript_.size() - kTranscriptBytes);
    return true;
}

std::optional<std::string> ChildProcess::readLine(Clock::time_point deadline) {
    for (;;) {
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        if (!readSome(deadline)) return std::nullopt;
    }
}

void ChildProcess::drainUntil(Clock::time_point deadline) {
    while (Clock::now() < deadline) {
        // With the output ended, readSome returns at once, so the remaining time is slept instead
        // of spun away.
        if (!readSome(deadline) && outputEnded_) std::this_thread::sleep_until(deadline);
    }
    pending_.clear();
}

std::string ChildProcess::end(std::chrono::milliseconds grace) {
    if (pid_ <= 0) return {};
    kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + grace;
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() >= deadline) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The kernel may reuse a reaped pid, so it must not be signalled again.
    pid_ = -1;
    if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace ostrelle::bench
