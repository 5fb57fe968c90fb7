#include "xvfb_display.hpp"

#include <chrono>
#include <stdexcept>

extern char** environ;

namespace ostrelle::bench {

XvfbDisplay::XvfbDisplay(const std::string& xvfbPath) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    // Xvfb writes the display number it took, then a newline, on descriptor 1 once it accepts clients.
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{xvfbPath, "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
        environment, ChildProcess::Captured::standardOutput);
    const std::optional<std::string> number = server_->readLine(ChildProcess::Clock::now() + std::chrono::seconds(10));
    if (!number || number->empty()) throw std::runtime_error("Xvfb reported no display within 10 s");
    name_ = ":" + *number;
}

}  // namespace ostrelle::bench
