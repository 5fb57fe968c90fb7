/*
 * Parses URIs with GLib to tell the app's own pages from others and to reduce a URI to its origin.
 */
#include "runtime/app_origin.hpp"

#include <glib.h>

#include <memory>

namespace ostrelle::shell {

bool isAppUri(std::string_view uri) {
    const std::string text(uri);
    // Has no host, so the check below would refuse it.
    if (text == "about:blank") return true;
    std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr),
                                                         g_uri_unref);
    if (!parsed) return false;
    const char* host = g_uri_get_host(parsed.get());
    return g_ascii_strcasecmp(g_uri_get_scheme(parsed.get()), kAppScheme) == 0 && host != nullptr &&
           g_ascii_strcasecmp(host, kAppHost) == 0 && g_uri_get_port(parsed.get()) == -1 &&
           g_uri_get_userinfo(parsed.get()) == nullptr;
}

std::string originOf(std::string_view uri) {
    const std::string text(uri);
    std::unique_ptr<GUri, decltype(&g_uri_unref)> parsed(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED, nullptr),
                                                         g_uri_unref);
    if (!parsed || g_uri_get_host(parsed.get()) == nullptr || *g_uri_get_host(parsed.get()) == '\0') return {};
    std::string origin = std::string(g_uri_get_scheme(parsed.get())) + "://" + g_uri_get_host(parsed.get());
    if (g_uri_get_port(parsed.get()) != -1) origin += ":" + std::to_string(g_uri_get_port(parsed.get()));
    std::unique_ptr<char, decltype(&g_free)> lower(g_ascii_strdown(origin.c_str(), -1), g_free);
    return lower.get();
}

}  // namespace ostrelle::shell
