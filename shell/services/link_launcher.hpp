#pragma once
// Opens a link with the system's handler for its scheme (the browser, the mail program, ...). The app
// launches through GIO; tests put a recorder in its place, so nothing is ever launched by a test.
#include <functional>
#include <optional>
#include <string>

namespace ostrelle::shell {

// Nothing when the handler was started; otherwise the failure's text.
using LaunchHandler = std::function<void(std::optional<std::string> failure)>;

class LinkLauncher {
public:
    virtual ~LinkLauncher() = default;
    // Called on the GTK thread with a link the opener scope allows; `done` runs there once the launch
    // has ended.
    virtual void launch(const std::string& link, LaunchHandler done) = 0;
};

}  // namespace ostrelle::shell
