#pragma once
// The web context of the app's view: persistent web view data in folders of its own, and, when
// asked, WebDriver automation that drives the main view.
#include <webkit2/webkit2.h>

#include <string>

namespace ostrelle::shell {

struct WebViewDataFolders {
    std::string data;
    std::string cache;
};

// A new context (the caller owns the reference) keeping its data in `folders`.
WebKitWebContext* makeWebContext(const WebViewDataFolders& folders);

// Lets WebKitWebDriver drive `mainView`: a session that starts gets it from "create-web-view".
// The view must have been made with "is-controlled-by-automation" set.
void allowAutomation(WebKitWebContext* context, WebKitWebView* mainView);

}  // namespace ostrelle::shell
