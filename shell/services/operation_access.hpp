#pragma once
// Whether a caller may run a platform-service operation: the key must be granted, and one of its
// grants must cover the caller's window label and the origin of the page it shows.
#include <optional>
#include <string>
#include <string_view>

#include "commands/command_table.hpp"

namespace ostrelle::shell {

bool isGrantedOperation(std::string_view key);

// The refusal's text when the caller may not run the operation; nothing when it may.
std::optional<std::string> operationRefusal(std::string_view key, const Caller& caller);

}  // namespace ostrelle::shell
