/*
 * Builds the web context around a data manager bound to the given folders, and optionally opens it
 * to automation. Once allowed, a starting session is told the app's name and version, and its
 * request for a web view is answered with the existing main view.
 */
#include "runtime/web_context.hpp"

#include <string>

#include "app_config/app_config.hpp"
#include "runtime/ui_thread.hpp"

namespace ostrelle::shell {
namespace {

// Hands out the same view each time, so automation drives the page the user sees instead of a new
// one.
WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer mainView) { return WEBKIT_WEB_VIEW(mainView); }

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer mainView) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    const Identity& identity = kAppConfig.identity;
    // The temporary std::string supplies the NUL-terminated text the C call needs and lasts until
    // that call returns.
    webkit_application_info_set_name(info, std::string(identity.productName).c_str());
    webkit_application_info_set_version(info, identity.semanticVersion.major, identity.semanticVersion.minor,
                                        identity.semanticVersion.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), mainView);
}

}  // namespace

WebKitWebContext* makeWebContext(const WebViewDataFolders& folders) {
    assertUiThread("makeWebContext");
    // The folders are passed as construction properties because the data manager's directories
    // cannot be changed afterwards.
    WebKitWebsiteDataManager* data = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", folders.data.c_str(),
                     "base-cache-directory", folders.cache.c_str(), nullptr));
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager.
    g_object_unref(data);
    // One local page whose assets come from memory: the smallest caches, none kept for other pages.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    return context;
}

void allowAutomation(WebKitWebContext* context, WebKitWebView* mainView) {
    assertUiThread("allowAutomation");
    // WebKit lets only one context at a time have automation enabled.
    webkit_web_context_set_automation_allowed(context, TRUE);
    // `mainView` travels as a bare pointer without a reference, so it must outlive the sessions
    // that may ask for it.
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), mainView);
}

}  // namespace ostrelle::shell
