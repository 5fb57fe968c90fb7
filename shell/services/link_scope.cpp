/*
 * Decides on a link in two steps: first the scope's wildcard entries, compared with a copy whose
 * scheme is in lower case, then the URI syntax of the link as it was given. The first step that
 * fails supplies the refusal text, which quotes the link unchanged.
 */
#include "services/link_scope.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "services/wildcard.hpp"

namespace ostrelle::shell {
namespace {

std::string withLowerCaseScheme(std::string_view link) {
    std::string lowered(link);
    const std::size_t colon = lowered.find(':');
    if (colon == std::string::npos) return lowered;
    std::transform(lowered.begin(), lowered.begin() + static_cast<std::ptrdiff_t>(colon), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

bool matchesAny(std::span<const std::string_view> entries, std::string_view link) {
    return std::ranges::any_of(entries, [&](std::string_view entry) { return matchesWildcard(entry, link); });
}

}  // namespace

std::optional<std::string> linkRefusal(const ServiceScope& scope, std::string_view link) {
    const std::string compared = withLowerCaseScheme(link);
    const std::string quoted = "\"" + std::string(link) + "\"";
    // A denied entry wins over an allowed one, whatever their order.
    if (!matchesAny(scope.allowed, compared) || matchesAny(scope.denied, compared)) {
        return "Refused: the link " + quoted + " is outside the opener's scope";
    }
    // GLib takes blanks and control characters inside a URI's parts; a link never holds one unescaped.
    const bool blankOrControl = std::ranges::any_of(link, [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
    // The blank test comes first and also catches an embedded NUL, so the C string GLib checks is
    // never cut short.
    if (blankOrControl || !g_uri_is_valid(std::string(link).c_str(), G_URI_FLAGS_NONE, nullptr)) {
        return "Refused: the link " + quoted + " is not a valid URI";
    }
    return std::nullopt;
}

}  // namespace ostrelle::shell
