#pragma once
// A process and its descendants as /proc shows them, and their memory.
#include <sys/types.h>

#include <optional>
#include <vector>

namespace ostrelle::bench {

// Every process below `root` (children, their children, ...), as of now.
std::vector<pid_t> descendantsOf(pid_t root);
// VmRSS in KiB; nullopt once the process is gone.
std::optional<long> residentKiB(pid_t pid);
// Pss in KiB (shared pages split between the processes that map them); nullopt once the process is gone.
std::optional<long> proportionalKiB(pid_t pid);

}  // namespace ostrelle::bench
