#include "bridge/webkit_bridge.hpp"

#include <cstdio>

#include "runtime/ui_thread.hpp"

namespace ostrelle::shell {
namespace {

constexpr const char* kInvokeHandler = "invoke";

// Answers through WebKit's reply object; the result goes back as a JS string of JSON text.
class ScriptMessageReply final : public ReplySink {
public:
    ScriptMessageReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~ScriptMessageReply() override {
        assertUiThread("ScriptMessageReply");
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    ScriptMessageReply(const ScriptMessageReply&) = delete;
    ScriptMessageReply& operator=(const ScriptMessageReply&) = delete;

    void resolve(const std::string& resultJson) override {
        assertUiThread("ScriptMessageReply::resolve");
        JSCValue* value = jsc_value_new_string(context_, resultJson.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }
    void reject(const std::string& errorText) override {
        assertUiThread("ScriptMessageReply::reject");
        webkit_script_message_reply_return_error_message(reply_, errorText.c_str());
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace

WebKitBridge::WebKitBridge(WebKitWebView* view, WebKitUserContentManager* contentManager, CommandTable& commands)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      contentManager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(contentManager))),
      commands_(commands) {
    assertUiThread("WebKitBridge");
    // A drain or ready step queued on the GTK thread does nothing once the outbox is gone.
    auto weakEvents = std::make_shared<std::weak_ptr<EventOutbox>>();
    events_ = std::make_shared<EventOutbox>([this](const std::string& script) { evaluate(script); },
                                            [weakEvents] {
                                                postToUiThread([weak = *weakEvents] {
                                                    if (auto events = weak.lock()) events->drain();
                                                });
                                            });
    *weakEvents = events_;
    commands.add("__bridge_ready", [weak = std::weak_ptr<EventOutbox>(events_)](const nlohmann::json&) {
        // After the reply: the page hears "ready" answered before the held events arrive.
        postToUiThread([weak] {
            if (auto events = weak.lock()) events->pageReady();
        });
        return nlohmann::json();
    });

    webkit_user_content_manager_register_script_message_handler_with_reply(contentManager_, kInvokeHandler, nullptr);
    g_signal_connect(contentManager_, "script-message-with-reply-received::invoke", G_CALLBACK(onInvoke), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
}

WebKitBridge::~WebKitBridge() {
    assertUiThread("~WebKitBridge");
    g_signal_handlers_disconnect_by_data(contentManager_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_user_content_manager_unregister_script_message_handler(contentManager_, kInvokeHandler);
    g_object_unref(contentManager_);
    g_object_unref(view_);
}

void WebKitBridge::onInvoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
    auto* bridge = static_cast<WebKitBridge*>(self);
    auto sink = std::make_unique<ScriptMessageReply>(reply, jsc_value_get_context(message));
    if (!jsc_value_is_string(message)) {
        sink->reject("Malformed request: post the JSON text of {\"cmd\": <name>, \"args\": <object>}");
        return;
    }
    g_autofree char* text = jsc_value_to_string(message);
    bridge->commands_.dispatch(text ? text : "", std::move(sink));
}

void WebKitBridge::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& events = *static_cast<WebKitBridge*>(self)->events_;
    if (event == WEBKIT_LOAD_STARTED) events.pageLoading();
    if (event == WEBKIT_LOAD_COMMITTED) events.pageCommitted();
}

void WebKitBridge::evaluate(const std::string& script) {
    assertUiThread("WebKitBridge::evaluate");
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (error) {
                std::fprintf(stderr, "ostrelle: an event did not reach the page: %s\n", error->message);
                g_error_free(error);
            }
            if (value) g_object_unref(value);
        },
        nullptr);
}

}  // namespace ostrelle::shell
