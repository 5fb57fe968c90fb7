/*
 * Reads the executable's path and the argument list from the system, and later replaces the
 * process with a new run of them through execv. The two halves share nothing but the ProcessImage,
 * which has to be read before an update replaces the executable.
 */
#include "services/process_image.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <unistd.h>

#include <glib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "updates/running_executable.hpp"

namespace ostrelle::shell {
namespace {

// Kernels before 5.11 lack CLOSE_RANGE_CLOEXEC: mark the open descriptors one by one.
void closeOnExecBeyondStandardStreams() {
    // Marks everything from descriptor 3 up instead of closing it, so the descriptors stay open if
    // execv fails. Any failure of this call leads to the loop below.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    std::error_code error;
    std::vector<int> descriptors;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        // The list also takes in the descriptor of the directory scan itself; that one is closed
        // by the time of the second loop, and the fcntl on it fails without effect.
        descriptors.push_back(std::atoi(entry.path().filename().c_str()));
    }
    for (const int descriptor : descriptors) {
        if (descriptor > 2) ::fcntl(descriptor, F_SETFD, FD_CLOEXEC);
    }
}

}  // namespace

ProcessImage currentProcessImage() {
    std::filesystem::path executable;
    try {
        executable = runningExecutable();
    } catch (const std::filesystem::filesystem_error& error) {
        throw std::runtime_error(std::string("Cannot find the running executable: ") + error.what());
    }
    gchar* contents = nullptr;
    gsize length = 0;
    GError* failure = nullptr;
    if (!g_file_get_contents("/proc/self/cmdline", &contents, &length, &failure)) {
        const std::string reason = failure->message;
        g_error_free(failure);
        throw std::runtime_error("Cannot read the command line: " + reason);
    }
    // The length is needed: built from the pointer alone, the text would end at the first NUL,
    // after the program's name.
    const std::string text(contents, length);
    g_free(contents);
    ProcessImage image{executable.string(), {}};
    // "a\0\0b\0" gives "a", "" and "b": empty arguments are kept, and the closing NUL adds none.
    for (std::size_t start = 0; start < text.size();) {  // NUL-terminated arguments
        const std::size_t end = text.find('\0', start);
        image.arguments.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return image;
}

std::string relaunch(const ProcessImage& image) {
    std::vector<char*> argv;
    // Without recorded arguments, the path serves as the program's name.
    if (image.arguments.empty()) argv.push_back(const_cast<char*>(image.executable.c_str()));
    // These pointers lead into the strings of `image`, which must stay unchanged until execv.
    for (const std::string& argument : image.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    closeOnExecBeyondStandardStreams();
    ::execv(image.executable.c_str(), argv.data());
    return "Cannot start " + image.executable + ": " + std::strerror(errno);
}

}  // namespace ostrelle::shell
