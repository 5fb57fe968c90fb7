#pragma once
// A program the benchmark starts, with a pipe on one of its standard outputs (the other one and
// standard input are /dev/null). It is killed if the benchmark dies first (PR_SET_PDEATHSIG). One
// thread uses an instance; the destructor ends the program as end() does.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace ostrelle::bench {

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;
    enum class Captured { standardOutput = 1, standardError = 2 };

    // `argv[0]` is the program's path; `environment` holds NAME=value texts. Throws when it cannot fork.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment, Captured captured);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // The next whole line of the captured output, without its newline; nullopt once the output has
    // ended or at the deadline.
    std::optional<std::string> readLine(Clock::time_point deadline);
    // Reads the captured output until the deadline, so the program never waits on a full pipe.
    void drainUntil(Clock::time_point deadline);
    // The program closed the captured output (it has usually ended).
    bool outputEnded() const { return outputEnded_; }
    // The last few KiB the program wrote, for error texts.
    const std::string& transcript() const { return transcript_; }
    // SIGTERM, up to `grace` to end, then SIGKILL; returns once the process has been reaped, with how
    // it ended ("exit status 1", "signal 4"). Empty when it had been ended before.
    std::string end(std::chrono::milliseconds grace);

private:
    // Appends what arrives before the deadline; false at the end of the output or at the deadline.
    bool readSome(Clock::time_point deadline);

    pid_t pid_ = -1;
    int output_ = -1;
    bool outputEnded_ = false;
    std::string pending_;
    std::string transcript_;
};

}  // namespace ostrelle::bench
