#include "assets/request_path.hpp"

#include <glib.h>

#include <memory>

namespace ostrelle::shell {

namespace {

// Decoded by hand: GLib's decoders refuse the whole text on a malformed escape or an escaped NUL,
// where a browser's path keeps the malformed escape as text.
std::string percentDecoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = g_ascii_xdigit_value(text[i + 1]);
            const int low = g_ascii_xdigit_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                bytes.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return bytes;
}

// GLib replaces each invalid byte, and a NUL byte, with U+FFFD; neither can be part of a key.
std::string validUtf8(const std::string& bytes) {
    const std::unique_ptr<gchar, decltype(&g_free)> valid(
        g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())), &g_free);
    return valid.get();
}

}  // namespace

std::string assetPathOf(std::string_view urlPath) {
    if (urlPath.ends_with('/')) urlPath.remove_suffix(1);
    std::string path = validUtf8(percentDecoded(urlPath));
    if (path.starts_with('/')) path.erase(0, 1);
    return path.empty() ? "index.html" : path;
}

}  // namespace ostrelle::shell
