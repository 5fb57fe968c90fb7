#pragma once
// A script the view runs in the page before the page's own, and the message handler it posts to.
#include <webkit2/webkit2.h>

namespace ostrelle::shell {

// Adds `source` to every load of the top frame and registers the script message handler `handler`,
// whose messages go to `onMessage` (a callback of "script-message-received"). GTK thread.
void addPageScript(WebKitUserContentManager* contentManager, const char* source, const char* handler,
                   GCallback onMessage, gpointer data = nullptr);

}  // namespace ostrelle::shell
