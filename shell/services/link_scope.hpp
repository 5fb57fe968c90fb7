#pragma once
// The opener scope applied to one link: it must match an allowed entry and no denied one. The scheme
// is compared in lower case (it is case-insensitive); a link that is not a valid URI is refused, so no
// control character or blank ever reaches the system's handler.
#include <optional>
#include <string>
#include <string_view>

#include "services/permission_table.hpp"

namespace ostrelle::shell {

// The refusal's text; nothing when the link may be opened.
std::optional<std::string> linkRefusal(const ServiceScope& scope, std::string_view link);

}  // namespace ostrelle::shell
