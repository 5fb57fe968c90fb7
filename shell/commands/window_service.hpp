#pragma once
// What the commands need of the application's windows; the runtime implements it over GTK and calls
// it on the GTK thread only (the commands that use it run there).
#include <optional>
#include <string>
#include <string_view>

namespace ostrelle::shell {

class WindowService {
public:
    virtual ~WindowService() = default;
    virtual bool hasWindow(std::string_view label) = 0;
    // The window's title; nothing when it cannot be read.
    virtual std::optional<std::string> title(std::string_view label) = 0;
    // The failure's text when the title could not be set.
    virtual std::optional<std::string> setTitle(std::string_view label, const std::string& title) = 0;
};

}  // namespace ostrelle::shell
