/*
 * Carries out window commands by label. Each method goes through find, which checks the thread and
 * gives null for a label other than the main window's.
 */
#include "runtime/gtk_window_service.hpp"

#include "runtime/ui_thread.hpp"

namespace ostrelle::shell {

GtkWindow* GtkWindowService::find(std::string_view label) const {
    assertUiThread("GtkWindowService");
    return label == AppWindow::kLabel ? window_.window() : nullptr;
}

bool GtkWindowService::hasWindow(std::string_view label) { return find(label) != nullptr; }

std::optional<std::string> GtkWindowService::title(std::string_view label) {
    GtkWindow* window = find(label);
    const char* text = window != nullptr ? gtk_window_get_title(window) : nullptr;
    // An unknown label and a window without a title both end here.
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

// The returned string is the error; std::nullopt means the title was set.
std::optional<std::string> GtkWindowService::setTitle(std::string_view label, const std::string& title) {
    GtkWindow* window = find(label);
    if (window == nullptr) return "window not found";
    gtk_window_set_title(window, title.c_str());
    return std::nullopt;
}

}  // namespace ostrelle::shell
