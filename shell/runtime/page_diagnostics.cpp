/*
 * Injects a script that wraps console.error and listens for page errors, then prints what it
 * posts, along with WebKit's own load failures, to standard error. The script's error listener
 * runs in the capture phase because a resource's error event does not bubble up to window. The
 * wrapper still calls the original console.error, and a failing post is swallowed so that
 * reporting cannot raise new errors.
 */
#include "runtime/page_diagnostics.hpp"

#include <cstdio>

#include "runtime/page_script.hpp"

namespace ostrelle::shell {
namespace {

// Must equal the name the script uses under messageHandlers; otherwise its posts throw, are
// swallowed, and nothing is printed.
constexpr const char* kHandlerName = "diagnostics";

// Runs in the page before its own scripts. Posts plain text, which the handler prints.
constexpr const char* kDiagnosticsScript = R"JS(
(() => {
  const post = (text) => {
    try { window.webkit.messageHandlers.diagnostics.postMessage(String(text)); } catch (_) {}
  };
  const describe = (value) => {
    if (value instanceof Error) return value.stack ? `${value.message}\n${value.stack}` : value.message;
    if (typeof value === 'object') { try { return JSON.stringify(value); } catch (_) {} }
    return String(value);
  };
  const consoleError = console.error.bind(console);
  console.error = (...args) => {
    post(`console error: ${args.map(describe).join(' ')}`);
    consoleError(...args);
  };
  window.addEventListener('error', (event) => {
    const target = event.target;
    if (target && target !== window && (target.src || target.href)) {
      post(`failed to load ${target.src || target.href}`);
    } else {
      post(`uncaught error: ${describe(event.error ?? event.message)} at ${event.filename}:${event.lineno}`);
    }
  }, true);
  window.addEventListener('unhandledrejection', (event) => {
    post(`unhandled rejection: ${describe(event.reason)}`);
  });
})();
)JS";

void onDiagnostic(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
    // The converted string belongs to the caller; g_autofree releases it when the function
    // returns.
    g_autofree char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
    std::fprintf(stderr, "ostrelle: page: %s\n", text ? text : "");
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer) {
    std::fprintf(stderr, "ostrelle: failed to load %s: %s\n", uri ? uri : "(none)", error ? error->message : "");
    // FALSE leaves the signal unhandled, so WebKit goes on to its default handling of the failed
    // load.
    return FALSE;
}

}  // namespace

void forwardPageDiagnostics(WebKitWebView* view, WebKitUserContentManager* contentManager) {
    addPageScript(contentManager, kDiagnosticsScript, kHandlerName, G_CALLBACK(onDiagnostic));
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
}

}  // namespace ostrelle::shell
