/*
 * Starts the default application for a link without blocking, and reports std::nullopt on success
 * or the error text on failure.
 */
#include "services/gio_link_launcher.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

namespace ostrelle::shell {

void GioLinkLauncher::launch(const std::string& link, LaunchHandler done) {
    g_app_info_launch_default_for_uri_async(
        link.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // Takes back the handler allocated for this call, so it is freed on both ways out,
            // even if it throws.
            const std::unique_ptr<LaunchHandler> handler(static_cast<LaunchHandler*>(data));
            GError* error = nullptr;
            if (g_app_info_launch_default_for_uri_finish(result, &error)) {
                (*handler)(std::nullopt);
                return;
            }
            // The message is copied before g_clear_error frees it.
            std::string failure = error != nullptr ? error->message : "no handler started";
            g_clear_error(&error);
            (*handler)(std::move(failure));
        },
        new LaunchHandler(std::move(done)));
}

}  // namespace ostrelle::shell
