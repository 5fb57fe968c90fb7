#include "services/process_control.hpp"

#include <cstdio>
#include <exception>

namespace ostrelle::shell {

void ProcessControl::exit(int exitCode) { end({.exitCode = exitCode, .restart = false}); }

void ProcessControl::restart() { end({.exitCode = 0, .restart = true}); }

// As on closing the window, a failed clean-up does not keep the app running.
void ProcessControl::end(ProcessEnding ending) {
    try {
        cleanup_();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrelle: the clean-up before ending failed: %s\n", error.what());
    }
    endRun_(ending);
}

}  // namespace ostrelle::shell
