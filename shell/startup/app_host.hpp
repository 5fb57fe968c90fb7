#pragma once
// Assembles the running app on the GTK thread: folders, web context and asset scheme, the window
// "main" and its view, then the SDK; runs the GTK main loop until the window is gone.
#include <string>

#include "startup/app_extensions.hpp"

namespace ostrelle::shell {

struct AppOptions {
    bool automation = false;
    std::string pageFolder;
};

// Call after gtk_init on the main thread. Returns the exit status; a failure to start throws
// std::runtime_error with its text.
int runApp(const AppOptions& options, const AppExtensions& extensions);

}  // namespace ostrelle::shell
