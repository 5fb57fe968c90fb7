#pragma once
// The one window, "main": 800 x 600, titled "Ostrelle", holding the web view that shows the page.
// Everything here runs on the GTK thread. The window keeps the view on the app origin (any other
// navigation is refused) and ends the GTK main loop when it is destroyed. A close request (the
// window manager's close button, or the view's "close": window.close(), a WebDriver session ending)
// runs the close listener, then destroys the window; the listener cannot keep it open.
#include <webkit2/webkit2.h>

#include <functional>
#include <string_view>

#include "app_config/app_config.hpp"

namespace ostrelle::shell {

class AppWindow {
public:
    // The window's label, title and sizes are the application configuration's.
    static constexpr std::string_view kLabel = kAppConfig.mainWindow.label;

    // `controlledByAutomation`: the view is the one a WebDriver session drives.
    AppWindow(WebKitWebContext* context, bool controlledByAutomation);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    WebKitWebView* view() const { return view_; }
    WebKitUserContentManager* contentManager() const { return contentManager_; }
    // Null once the window has been destroyed.
    GtkWindow* window() const { return window_; }

    void showAndLoad(const char* uri);

    // Runs, on the GTK thread, before the window closes on each close request.
    void setCloseListener(std::function<void()> listener) { closeListener_ = std::move(listener); }

private:
    static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
    static void onViewClose(WebKitWebView* view, gpointer self);
    static gboolean onDeleteEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
    void closeRequested();
    static void onWindowDestroy(GtkWidget* widget, gpointer self);

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;  // one reference of our own, so it outlives the window
    WebKitUserContentManager* contentManager_ = nullptr;
    std::function<void()> closeListener_;
};

}  // namespace ostrelle::shell
