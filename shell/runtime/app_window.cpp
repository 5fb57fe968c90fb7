#include "runtime/app_window.hpp"

#include <cstdio>
#include <exception>
#include <string>

#include "runtime/app_origin.hpp"
#include "runtime/ui_thread.hpp"

namespace ostrelle::shell {
namespace {

// The page is a 2D dashboard: painting it without GPU compositing starts it about three times faster
// where GL is rendered in software (llvmpipe, as under Xvfb or in virtual machines), costs a web
// process about 100 MB less, and leaves no shader cache to fill. OSTRELLE_GPU_COMPOSITING=1 turns
// compositing back on for machines where it pays.
void applyViewSettings(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    const char* compositing = g_getenv("OSTRELLE_GPU_COMPOSITING");
    const bool gpuCompositing = compositing != nullptr && g_strcmp0(compositing, "1") == 0;
    webkit_settings_set_hardware_acceleration_policy(settings, gpuCompositing
                                                                   ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS
                                                                   : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // What the page never uses: no media, sound, 3D, camera or peer connections, and no pages to go back
    // to (it is one page that never navigates), so none of it is set up or kept.
    webkit_settings_set_enable_webgl(settings, FALSE);
    webkit_settings_set_enable_webaudio(settings, FALSE);
    webkit_settings_set_enable_media(settings, FALSE);
    webkit_settings_set_enable_mediasource(settings, FALSE);
    webkit_settings_set_enable_media_capabilities(settings, FALSE);
    webkit_settings_set_enable_encrypted_media(settings, FALSE);
    webkit_settings_set_enable_media_stream(settings, FALSE);
    webkit_settings_set_enable_webrtc(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);
}

}  // namespace

AppWindow::AppWindow(WebKitWebContext* context, bool controlledByAutomation) {
    assertUiThread("AppWindow");
    contentManager_ = webkit_user_content_manager_new();
    view_ = WEBKIT_WEB_VIEW(g_object_ref_sink(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", contentManager_,
                     "is-controlled-by-automation", controlledByAutomation, nullptr)));
    applyViewSettings(view_);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view_, "close", G_CALLBACK(onViewClose), this);

    window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    const WindowSettings& settings = kAppConfig.mainWindow;
    const std::string label(settings.label);
    gtk_widget_set_name(GTK_WIDGET(window_), label.c_str());
    gtk_window_set_role(window_, label.c_str());
    gtk_window_set_title(window_, std::string(settings.title).c_str());
    gtk_window_set_default_size(window_, settings.innerSize.width, settings.innerSize.height);
    gtk_widget_set_size_request(GTK_WIDGET(view_), settings.minimumInnerSize.width, settings.minimumInnerSize.height);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(onWindowDestroy), this);
}

AppWindow::~AppWindow() {
    if (window_) {
        g_signal_handlers_disconnect_by_data(window_, this);
        gtk_widget_destroy(GTK_WIDGET(window_));
    }
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
    g_object_unref(contentManager_);
}

void AppWindow::showAndLoad(const char* uri) {
    assertUiThread("AppWindow::showAndLoad");
    gtk_widget_show_all(GTK_WIDGET(window_));
    webkit_web_view_load_uri(view_, uri);
}

gboolean AppWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        return FALSE;
    }
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && isAppUri(uri)) return FALSE;
    std::fprintf(stderr, "ostrelle: refused navigation to %s\n", uri ? uri : "(none)");
    webkit_policy_decision_ignore(decision);
    return TRUE;
}

void AppWindow::closeRequested() {
    if (!closeListener_) return;
    try {
        closeListener_();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ostrelle: the clean-up before closing failed: %s\n", error.what());
    }
}

void AppWindow::onViewClose(WebKitWebView*, gpointer self) {
    auto* window = static_cast<AppWindow*>(self);
    if (!window->window_) return;
    window->closeRequested();
    gtk_widget_destroy(GTK_WIDGET(window->window_));
}

gboolean AppWindow::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<AppWindow*>(self)->closeRequested();
    return FALSE;  // GTK goes on and destroys the window
}

void AppWindow::onWindowDestroy(GtkWidget*, gpointer self) {
    static_cast<AppWindow*>(self)->window_ = nullptr;
    gtk_main_quit();
}

}  // namespace ostrelle::shell
