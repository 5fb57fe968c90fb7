/*
 * Raises SDK callbacks and reads the native window on behalf of the end-to-end tests. The start-up
 * hook and the first command share raiseCallbacks, which routes a device to a page's outbox, fires
 * a fixed sequence from a second thread and waits for that thread to end. The window commands keep
 * the plain GtkWindow pointer they are given, so the window must still exist whenever they run.
 */
#include "testing/test_commands.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "commands/command_error.hpp"
#include "events/event_routes.hpp"
#include "ostrelle_callbacks.h"

namespace ostrelle::shell {

namespace {

// Records the device for this page as connect_device does, then raises every callback on a thread of
// its own: `notifications` notifications numbered from 1, one of each per-device callback, and a data
// update for a device nobody attached.
void raiseCallbacks(const std::string& deviceId, int notifications, const std::shared_ptr<EventOutbox>& page) {
    // The route must exist before the thread starts: events for a device that is not recorded are
    // dropped.
    EventRoutes::instance().recordDevice(deviceId, page);
    std::thread sdkThread([deviceId, notifications] {
        // A count of 2 sends "test notification 1" and "test notification 2" with timestamps 1 and
        // 2; zero sends none, but the device callbacks below still run.
        for (int n = 1; n <= notifications; ++n) {
            const std::string json = R"({"message":"test notification )" + std::to_string(n) + R"(","timestampMs":)" +
                                     std::to_string(n) + R"(,"type":"info"})";
            on_notification(json.c_str());
        }
        on_device_status_update(deviceId.c_str(), R"({"content":"Connecting…","type":"info"})");
        on_device_data_update(deviceId.c_str(), R"([{"n":1},{"n":2}])");
        on_device_data_update("00:00:00:00:00:00", R"([{"n":99}])");
        // This text does not parse, so it yields no event, while the stray \xff byte in the next
        // call still yields one, with a null payload.
        on_device_status_update(deviceId.c_str(), "not json");
        on_signal_quality_update(deviceId.c_str(), "{\"ch1\":\"good\xff\"}");
        on_battery_level_update(deviceId.c_str(), 85.0f);
        on_firmware_version_update(deviceId.c_str(), "2.4.1");
    });
    // Once this returns, all the callbacks have returned too, so a caller can rely on their events
    // having been posted.
    sdkThread.join();
}

}  // namespace

void raiseCallbacksBeforeThePageLoads(const std::shared_ptr<EventOutbox>& page) {
    const char* deviceId = std::getenv("OSTRELLE_TEST_CALLBACKS_AT_START");
    // An empty variable counts as unset.
    if (deviceId != nullptr && *deviceId != '\0') raiseCallbacks(deviceId, 1, page);
}

void addTestCommands(CommandTable& commands, std::shared_ptr<EventOutbox> page, GtkWindow* window) {
    // {deviceId, notifications}: see raiseCallbacks.
    commands.add("__test_raise_callbacks", [page](const CommandInvocation& call) {
        raiseCallbacks(call.args.text("deviceId"), call.args.value("notifications").get<int>(), page);
        return nlohmann::ordered_json();
    });
    // The window's pixels as the X server shows them, as base64 PNG: WebKitWebDriver's screenshot
    // needs the view's GPU compositing, which the app leaves off.
    commands.add("__test_window_png", [window](const CommandInvocation&) {
        // A widget has no GdkWindow until it is realized, hence the null check.
        GdkWindow* drawable = gtk_widget_get_window(GTK_WIDGET(window));
        if (drawable == nullptr) throw CommandError("the window is not shown");
        GdkPixbuf* pixels =
            gdk_pixbuf_get_from_window(drawable, 0, 0, gdk_window_get_width(drawable), gdk_window_get_height(drawable));
        if (pixels == nullptr) throw CommandError("the window's pixels cannot be read");
        gchar* png = nullptr;
        gsize size = 0;
        const bool saved = gdk_pixbuf_save_to_buffer(pixels, &png, &size, "png", nullptr, nullptr);
        // Released before the check below so that the throw does not leak the pixbuf.
        g_object_unref(pixels);
        if (!saved) throw CommandError("the window's pixels cannot be written as PNG");
        gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(png), size);
        // The JSON value makes its own copy of the text, so both GLib buffers can be freed before
        // returning.
        nlohmann::ordered_json answer = text;
        g_free(text);
        g_free(png);
        return answer;
    });
    commands.add("__test_window_info", [window](const CommandInvocation&) {
        int width = 0;
        int height = 0;
        gtk_window_get_size(window, &width, &height);
        return nlohmann::ordered_json{{"label", gtk_widget_get_name(GTK_WIDGET(window))},
                                      {"title", gtk_window_get_title(window)},
                                      {"width", width},
                                      {"height", height},
                                      {"pid", getpid()}};
    });
}

}  // namespace ostrelle::shell
