#include "assets/content_type.hpp"

#include <array>
#include <utility>

#include <glib.h>

namespace ostrelle::shell {

// A fixed table rather than the system's MIME database: the answer must not depend on the machine
// (WebKit refuses a module script that does not come as a script type).
std::string_view contentTypeFor(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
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
    const std::size_t slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        const std::string_view extension = name.substr(dot);
        for (const auto& [known, type] : kTypes) {
            if (extension.size() == known.size() &&
                g_ascii_strncasecmp(extension.data(), known.data(), known.size()) == 0) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace ostrelle::shell
