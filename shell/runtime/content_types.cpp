/*
 * Maps a file name to a MIME type by comparing its last extension, in lower case, with a fixed
 * table.
 */
#include "runtime/content_types.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace ostrelle::shell {

// Table keys must be lower case and include the dot, because the name's extension is brought to
// that form before comparing.
std::string contentTypeFor(std::string_view fileName) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".map", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    }};
    // Only the last dot counts: "app.js.map" gives ".map" and so "application/json", while
    // "LOGO.PNG" ends up as ".png".
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string extension(fileName.substr(dot));
    // The lambda takes unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [known, type] : types) {
        // The whole extension must match, so ".woff" and ".woff2" can stand in either order.
        if (extension == known) return std::string(type);
    }
    return "application/octet-stream";
}

}  // namespace ostrelle::shell
