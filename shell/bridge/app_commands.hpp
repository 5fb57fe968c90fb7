#pragma once
// The small commands of the app itself (version, greeting).
#include "bridge/command_table.hpp"

namespace ostrelle::shell {

inline constexpr const char* kAppVersion = "1.1.3";

void addAppCommands(CommandTable& commands);

}  // namespace ostrelle::shell
