#pragma once
// Ending the app at the page's request (or the updater's, after an install): first the clean-up the
// window's close runs (recordings stopped, headsets detached), then the run ends with an exit code,
// or with a restart of the executable. Ending the run is the host's: it leaves its main loop, tears
// the app down in order and exits or relaunches (see process_image.hpp).
//
// Threads: the GTK thread; from another thread, post the call there.
#include <functional>

namespace ostrelle::shell {

struct ProcessEnding {
    int exitCode = 0;
    bool restart = false;
};

class ProcessControl {
public:
    using Cleanup = std::function<void()>;
    using EndRun = std::function<void(ProcessEnding)>;

    ProcessControl(Cleanup cleanup, EndRun endRun) : cleanup_(std::move(cleanup)), endRun_(std::move(endRun)) {}

    void exit(int exitCode);
    void restart();

private:
    void end(ProcessEnding ending);

    Cleanup cleanup_;
    EndRun endRun_;
};

}  // namespace ostrelle::shell
