#include "testing/first_frame_report.hpp"

#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "runtime/page_script.hpp"

namespace ostrelle::shell {
namespace {

constexpr const char* kHandlerName = "firstFrame";

// Runs in the page before its own scripts. Once #root has an element in it, two animation frames
// later the frame that shows it has been painted; then it posts once.
constexpr const char* kFirstFrameScript = R"JS(
(() => {
  const post = () => {
    try { window.webkit.messageHandlers.firstFrame.postMessage('painted'); } catch (_) {}
  };
  const rendered = () => {
    const root = document.getElementById('root');
    return root !== null && root.firstElementChild !== null;
  };
  const afterTwoFrames = () => requestAnimationFrame(() => requestAnimationFrame(post));
  const observer = new MutationObserver(() => {
    if (!rendered()) return;
    observer.disconnect();
    afterTwoFrames();
  });
  observer.observe(document, {childList: true, subtree: true});
})();
)JS";

// Milliseconds since this process started. The kernel keeps the start in clock ticks since boot
// (field 22 of /proc/self/stat), so the start is known to one tick (10 ms at the usual 100 Hz).
std::optional<double> millisecondsSinceProcessStart() {
    std::ifstream file("/proc/self/stat");
    std::string stat;  // one line
    std::getline(file, stat);
    // The command name (field 2) may hold spaces and parentheses: count fields after its last ')'.
    const std::string::size_type nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(nameEnd + 1));
    std::string field;
    for (int n = 3; n < 22; ++n) fields >> field;  // fields 3 (state) .. 21
    unsigned long long startTicks = 0;
    if (!(fields >> startTicks)) return std::nullopt;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now{};
    if (ticksPerSecond <= 0 || clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
    const double nowMs = static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
    return nowMs - static_cast<double>(startTicks) * 1e3 / static_cast<double>(ticksPerSecond);
}

void onFirstFrame(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
    static bool reported = false;  // a reload paints a first frame again: report the process's first only
    if (reported) return;
    reported = true;
    if (const std::optional<double> ms = millisecondsSinceProcessStart()) {
        std::fprintf(stderr, "ostrelle: first frame %.1f ms after process start\n", *ms);
    } else {
        std::fprintf(stderr, "ostrelle: first frame painted; the process start time cannot be read\n");
    }
}

}  // namespace

void reportFirstFrameWhenAsked(WebKitUserContentManager* contentManager) {
    if (std::getenv("OSTRELLE_REPORT_FIRST_FRAME") == nullptr) return;
    addPageScript(contentManager, kFirstFrameScript, kHandlerName, G_CALLBACK(onFirstFrame));
}

}  // namespace ostrelle::shell
