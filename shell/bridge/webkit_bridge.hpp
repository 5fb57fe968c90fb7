#pragma once
// The WebKit half of the bridge for one web view: page calls arrive through the script message
// handler "invoke" (with reply) and go to the command table; events leave through the outbox as
// scripts evaluated in the page. Made, used and destroyed on the GTK thread; the outbox it owns may
// be posted to from any thread for as long as someone holds it.
#include <webkit2/webkit2.h>

#include <memory>

#include "bridge/command_table.hpp"
#include "bridge/event_outbox.hpp"

namespace ostrelle::shell {

class WebKitBridge {
public:
    // The table must outlive the bridge. Commands "__bridge_ready" is added to it here.
    WebKitBridge(WebKitWebView* view, WebKitUserContentManager* contentManager, CommandTable& commands);
    ~WebKitBridge();
    WebKitBridge(const WebKitBridge&) = delete;
    WebKitBridge& operator=(const WebKitBridge&) = delete;

    const std::shared_ptr<EventOutbox>& events() const { return events_; }

private:
    static void onInvoke(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    void evaluate(const std::string& script);

    WebKitWebView* view_;
    WebKitUserContentManager* contentManager_;
    const CommandTable& commands_;
    std::shared_ptr<EventOutbox> events_;
};

}  // namespace ostrelle::shell
