#pragma once
// The WebKit half of the bridge for one web view: page calls arrive through the script message
// handler "invoke" (with reply) and go to the command dispatcher; events leave through the outbox as
// scripts evaluated in the page. Made, used and destroyed on the GTK thread; the outbox it owns may
// be posted to from any thread for as long as someone holds it.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "bridge/event_outbox.hpp"
#include "commands/command_dispatcher.hpp"
#include "commands/command_table.hpp"

namespace ostrelle::shell {

class WebKitBridge {
public:
    // `viewId` names the view to the commands (the label of its window).
    WebKitBridge(WebKitWebView* view, WebKitUserContentManager* contentManager, std::string viewId);
    ~WebKitBridge();
    WebKitBridge(const WebKitBridge&) = delete;
    WebKitBridge& operator=(const WebKitBridge&) = delete;

    const std::shared_ptr<EventOutbox>& events() const { return events_; }

    // Adds "__bridge_ready", the page's word that it listens: the held events follow its answer.
    void addReadyCommand(CommandTable& table) const;

    // From now on the page's calls go to `dispatcher`, which must outlive the bridge.
    void serve(CommandDispatcher& dispatcher);

private:
    static void onInvoke(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer self);
    static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    void evaluate(const std::string& script);

    WebKitWebView* view_;
    WebKitUserContentManager* contentManager_;
    std::string viewId_;
    CommandDispatcher* dispatcher_ = nullptr;
    std::shared_ptr<EventOutbox> events_;
};

}  // namespace ostrelle::shell
