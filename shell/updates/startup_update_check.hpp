#pragma once
// The update check made once at start: it writes its progress and what it learns on standard output
// and standard error (one whole line at a time, so it never mixes with a check_for_updates running at
// the same time), downloads and shows nothing, and tells nobody what it found.
#include <thread>

#include "commands/updater.hpp"

namespace ostrelle::shell {

// Runs the check on the calling thread, which it blocks until the check has ended; never throws
// for a failure of the updater or of the check.
void startupUpdateCheck(const UpdaterSource& source);

// Runs startupUpdateCheck on a thread of its own and returns at once. Keep the thread until the
// application ends: destroying it waits for the check to end (bounded by the HTTPS client's time-out),
// so the check never outlives the process's clean-up of libcurl and the standard streams. Throws
// std::system_error when no thread can be started.
[[nodiscard]] std::jthread startStartupUpdateCheck(UpdaterSource source);

}  // namespace ostrelle::shell
