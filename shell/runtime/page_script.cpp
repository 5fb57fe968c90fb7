/*
 * Ties a page script to its native callback: the script is injected at document start, and the
 * handler name becomes both the message handler and the signal's detail.
 */
#include "runtime/page_script.hpp"

#include <string>

#include "runtime/ui_thread.hpp"

namespace ostrelle::shell {

void addPageScript(WebKitUserContentManager* contentManager, const char* source, const char* handler,
                   GCallback onMessage, gpointer data) {
    assertUiThread("addPageScript");
    WebKitUserScript* script = webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager, script);
    // The content manager keeps its own reference to the script.
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(contentManager, handler);
    // For "diagnostics" this is "script-message-received::diagnostics", so the callback gets that
    // handler's messages and no others.
    const std::string signal = std::string("script-message-received::") + handler;
    g_signal_connect(contentManager, signal.c_str(), onMessage, data);
}

}  // namespace ostrelle::shell
