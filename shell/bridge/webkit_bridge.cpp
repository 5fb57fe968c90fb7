/*
 * Connects one WebKit view to the command dispatcher and the event outbox. A page call arrives in
 * onInvoke, gets a responder wrapped around WebKit's reply, and goes to the dispatcher with the
 * view's id and origin; the answer is given directly on the GTK thread or posted there from
 * another one. Events travel the other way, from the outbox through evaluate. The view's load
 * signals tell the outbox when to hold events, and the ready command, posted as a later step,
 * releases them.
 */
#include "bridge/webkit_bridge.hpp"

#include <cstdio>

#include "runtime/app_origin.hpp"
#include "runtime/ui_thread.hpp"

namespace ostrelle::shell {
namespace {

// The signal detail "::invoke" in serve() repeats this name, so the two must change together.
constexpr const char* kInvokeHandler = "invoke";

// WebKit's reply object for one call, released on the GTK thread whichever thread drops it last.
class PendingReply {
public:
    // Takes its own references, because the answer may come after the signal handler that lent
    // these objects has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        assertUiThread("PendingReply");
        webkit_script_message_reply_unref(reply_);
        g_object_unref(context_);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // The result goes back as a JS string of JSON text.
    void resolve(const std::string& resultJson) {
        JSCValue* value = jsc_value_new_string(context_, resultJson.c_str());
        webkit_script_message_reply_return_value(reply_, value);
        g_object_unref(value);
    }
    void reject(const std::string& errorText) {
        webkit_script_message_reply_return_error_message(reply_, errorText.c_str());
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

// Answers a call on the GTK thread: at once when answered there, posted when a pool worker answers.
class ScriptMessageResponder final : public CommandResponder {
public:
    explicit ScriptMessageResponder(std::shared_ptr<PendingReply> pending) : pending_(std::move(pending)) {}
    ~ScriptMessageResponder() override {
        // If a worker's posted answer has already run, this pointer is the last one. Moving it
        // into an empty task keeps the release, and so the WebKit unrefs, off the worker thread.
        if (pending_ && !onUiThread()) postToUiThread([pending = std::move(pending_)] {});
    }
    ScriptMessageResponder(const ScriptMessageResponder&) = delete;
    ScriptMessageResponder& operator=(const ScriptMessageResponder&) = delete;

    void resolve(std::string resultJson) override {
        // The text moves into the closure because the answer may run after resolve has returned.
        answer([resultJson = std::move(resultJson)](PendingReply& reply) { reply.resolve(resultJson); });
    }
    void reject(std::string errorText) override {
        answer([errorText = std::move(errorText)](PendingReply& reply) { reply.reject(errorText); });
    }

private:
    template <typename Answer>
    void answer(Answer&& give) {
        if (onUiThread()) {
            give(*pending_);
            return;
        }
        // The task shares ownership of the pending reply, so the responder may be destroyed before
        // the task runs.
        postToUiThread([pending = pending_, give = std::forward<Answer>(give)] { give(*pending); });
    }

    std::shared_ptr<PendingReply> pending_;
};

}  // namespace

// The references taken on the view and the manager last until the destructor, which still needs
// both to disconnect its handlers.
WebKitBridge::WebKitBridge(WebKitWebView* view, WebKitUserContentManager* contentManager, std::string viewId)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      contentManager_(WEBKIT_USER_CONTENT_MANAGER(g_object_ref(contentManager))),
      viewId_(std::move(viewId)) {
    assertUiThread("WebKitBridge");
    // A drain or ready step queued on the GTK thread does nothing once the outbox is gone.
    auto weakEvents = std::make_shared<std::weak_ptr<EventOutbox>>();
    // The scheduler must refer to the outbox that is being constructed with it, so it reads a
    // shared slot that is filled just afterwards. The slot holds a weak pointer: a strong one
    // would make the outbox own itself through its scheduler and never be freed.
    events_ = std::make_shared<EventOutbox>([this](const std::string& script) { evaluate(script); },
                                            [weakEvents] {
                                                postToUiThread([weak = *weakEvents] {
                                                    if (auto events = weak.lock()) events->drain();
                                                });
                                            });
    *weakEvents = events_;
    g_signal_connect(view_, "load-changed", G_CALLBACK(onLoadChanged), this);
}

void WebKitBridge::addReadyCommand(CommandTable& table) const {
    // The table gets only a weak pointer, so the command does not prolong the outbox's life. Once
    // the outbox is gone, a ready call is still answered but releases nothing.
    table.add("__bridge_ready", [weak = std::weak_ptr<EventOutbox>(events_)](const CommandInvocation&) {
        // After the reply: the page hears "ready" answered before the held events arrive.
        postToUiThread([weak] {
            if (auto events = weak.lock()) events->pageReady();
        });
        return nlohmann::ordered_json();
    });
}

void WebKitBridge::serve(CommandDispatcher& dispatcher) {
    assertUiThread("WebKitBridge::serve");
    // Set before the handler is registered, because onInvoke uses dispatcher_ without a null
    // check. A non-null value also tells the destructor that there is a handler to unregister.
    dispatcher_ = &dispatcher;
    webkit_user_content_manager_register_script_message_handler_with_reply(contentManager_, kInvokeHandler, nullptr);
    g_signal_connect(contentManager_, "script-message-with-reply-received::invoke", G_CALLBACK(onInvoke), this);
}

WebKitBridge::~WebKitBridge() {
    assertUiThread("~WebKitBridge");
    // The handlers carry this as a raw pointer, so they are disconnected before anything is
    // released.
    g_signal_handlers_disconnect_by_data(contentManager_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    if (dispatcher_ != nullptr)
        webkit_user_content_manager_unregister_script_message_handler(contentManager_, kInvokeHandler);
    g_object_unref(contentManager_);
    g_object_unref(view_);
}

void WebKitBridge::onInvoke(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                            gpointer self) {
    auto* bridge = static_cast<WebKitBridge*>(self);
    // Made before the message is checked, so that a malformed one can be refused through it too.
    auto responder =
        std::make_unique<ScriptMessageResponder>(std::make_shared<PendingReply>(reply, jsc_value_get_context(message)));
    if (!jsc_value_is_string(message)) {
        responder->reject("Malformed request: post the JSON text of {\"cmd\": <name>, \"args\": <object>}");
        return;
    }
    g_autofree char* text = jsc_value_to_string(message);
    // The origin comes from the view's current address, not from the message; a view without an
    // address gives an empty origin.
    const char* pageUri = webkit_web_view_get_uri(bridge->view_);
    const Caller caller{bridge->viewId_, pageUri ? originOf(pageUri) : std::string()};
    bridge->dispatcher_->dispatchRequest(text ? text : "", caller, std::move(responder));
}

void WebKitBridge::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto& events = *static_cast<WebKitBridge*>(self)->events_;
    // Other load events, such as a redirect or the finish, change nothing: a page counts as ready
    // by its own call, not by having loaded.
    if (event == WEBKIT_LOAD_STARTED) events.pageLoading();
    if (event == WEBKIT_LOAD_COMMITTED) events.pageCommitted();
}

void WebKitBridge::evaluate(const std::string& script) {
    assertUiThread("WebKitBridge::evaluate");
    // Evaluation is asynchronous, so a failure shows only in the callback, which logs it and does
    // not send the event again. The callback does not use the bridge and may run after it is
    // destroyed.
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
            if (error) {
                std::fprintf(stderr, "ostrelle: an event did not reach the page: %s\n", error->message);
                g_error_free(error);
            }
            // The finish call hands over a reference that must be dropped here; after an error
            // there is no value.
            if (value) g_object_unref(value);
        },
        nullptr);
}

}  // namespace ostrelle::shell
