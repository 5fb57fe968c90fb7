#pragma once
// Writes the page's troubles to standard error: console errors, uncaught errors, unhandled promise
// rejections, resources that fail to load, and failed page loads. Under automation WebKit prints
// no console messages at all, so without this a broken page fails silently.
#include <webkit2/webkit2.h>

namespace ostrelle::shell {

// Call on the GTK thread before the view loads its first page.
void forwardPageDiagnostics(WebKitWebView* view, WebKitUserContentManager* contentManager);

}  // namespace ostrelle::shell
