#pragma once
// The text jsonText() gives of a parsed JSON text, written while the text is read instead of from a
// parsed copy: a page batch of 150 packets is read and written again several times faster. Texts whose
// objects have their members out of order (or a member twice) are parsed whole and written from the
// parsed value, which sorts them as the library does.
#include <optional>
#include <string>
#include <string_view>

namespace ostrelle::shell {

// `utf8Json` must be valid UTF-8. The ASCII-escaped compact text of its one JSON value, or nothing when it
// does not parse strictly (one value, only white space around it).
std::optional<std::string> rewrittenJsonText(std::string_view utf8Json);

}  // namespace ostrelle::shell
