#pragma once
// The running executable and its command line, read at start-up so that a restart runs the same
// arguments again. The executable is the one the updater replaces (runningExecutable), kept by its
// path: once an update has replaced the file, /proc/self/exe leads to the old, deleted one, and the
// restart must run the installed update.
#include <string>
#include <vector>

namespace ostrelle::shell {

struct ProcessImage {
    std::string executable;
    std::vector<std::string> arguments;  // argv, the program's name first
};

// Throws std::runtime_error when /proc cannot tell.
ProcessImage currentProcessImage();

// Replaces the process with a new run of the image: every descriptor beyond the standard three is
// closed on the way (the X connection, sockets and files the app held). Returns only when the
// executable could not be started, with the reason.
std::string relaunch(const ProcessImage& image);

}  // namespace ostrelle::shell
