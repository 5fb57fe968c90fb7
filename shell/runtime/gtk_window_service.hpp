#pragma once
// The commands' view of the app's one window, "main", over GTK. GTK thread only.
#include "commands/window_service.hpp"
#include "runtime/app_window.hpp"

namespace ostrelle::shell {

class GtkWindowService final : public WindowService {
public:
    explicit GtkWindowService(const AppWindow& window) : window_(window) {}

    bool hasWindow(std::string_view label) override;
    std::optional<std::string> title(std::string_view label) override;
    std::optional<std::string> setTitle(std::string_view label, const std::string& title) override;

private:
    GtkWindow* find(std::string_view label) const;

    const AppWindow& window_;
};

}  // namespace ostrelle::shell
