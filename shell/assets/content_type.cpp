#include "assets/content_type.hpp"

#include <array>
#include <utility>

namespace ostrelle::shell {

// A fixed table rather than the system's MIME database: the answer must not depend on the machine
// (WebKit refuses a module script that does not come as a script type).
std::string_view contentTypeFor(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".webp", "image/webp"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
        {".txt", "text/plain"},
    }};
    const std::size_t slash = key.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? key : key.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string_view::npos) {
        for (const auto& [extension, type] : kTypes) {
            if (name.substr(dot) == extension) return type;
        }
    }
    return "application/octet-stream";
}

}  // namespace ostrelle::shell
