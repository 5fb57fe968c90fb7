/*
 * Answers WebKit's requests under the app's scheme. The handler checks the URI, asks the
 * AssetSource for the path, and sends either outcome, 200 or 404, through one shared response
 * builder. The source reaches the handler as user data: a heap-held shared_ptr that
 * registerAssetScheme gives to the context.
 */
#include "runtime/asset_scheme.hpp"

#include <cstdio>
#include <string>

#include "runtime/app_origin.hpp"
#include "runtime/ui_thread.hpp"

namespace ostrelle::shell {
namespace {

// Only borrows `body`: the memory stream takes its own reference, so each caller still drops its
// own afterwards.
void respond(WebKitURISchemeRequest* request, int status, const char* reason, const std::string& contentType,
             GBytes* body) {
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), reason);
    webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
    // The type as a header too, so fetch() in the page sees it.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", contentType.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request and the response hold their own references by now, so dropping these leaves the
    // stream alive for WebKit to read later.
    g_object_unref(response);
    g_object_unref(stream);
}

void respondNotFound(WebKitURISchemeRequest* request) {
    std::fprintf(stderr, "ostrelle: no asset for %s\n", webkit_uri_scheme_request_get_uri(request));
    static constexpr char kText[] = "Not found";
    // sizeof counts the terminating NUL: 10 - 1 sends the 9 bytes of the text.
    GBytes* body = g_bytes_new_static(kText, sizeof kText - 1);
    respond(request, 404, "Not Found", "text/plain", body);
    g_bytes_unref(body);
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer data) {
    assertUiThread("the asset scheme handler");
    const auto& assets = *static_cast<const std::shared_ptr<const AssetSource>*>(data);
    // The lookup below sees only the path, so a URI of another origin has to be turned away here.
    if (!isAppUri(webkit_uri_scheme_request_get_uri(request))) {
        respondNotFound(request);
        return;
    }
    auto asset = assets->lookup(webkit_uri_scheme_request_get_path(request));
    if (!asset) {
        respondNotFound(request);
        return;
    }
    // The GBytes points into this string without copying it. The string therefore lives on the
    // heap, and the free function deletes it when the last reference goes, which can be after this
    // handler has returned.
    auto* bytes = new std::string(std::move(asset->bytes));
    GBytes* body = g_bytes_new_with_free_func(
        bytes->data(), bytes->size(), [](gpointer owner) { delete static_cast<std::string*>(owner); }, bytes);
    respond(request, 200, "OK", std::string(asset->contentType), body);
    g_bytes_unref(body);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context, std::shared_ptr<const AssetSource> assets) {
    assertUiThread("registerAssetScheme");
    // The context owns this shared_ptr and deletes it through the destroy callback, so the source
    // stays alive as long as the handler is registered.
    webkit_web_context_register_uri_scheme(
        context, kAppScheme, onSchemeRequest, new std::shared_ptr<const AssetSource>(std::move(assets)),
        [](gpointer data) { delete static_cast<std::shared_ptr<const AssetSource>*>(data); });
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace ostrelle::shell
