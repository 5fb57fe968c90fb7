#pragma once
// Arguments of the service commands that ArgumentReader has no accessor for, refused in its words:
// "invalid args `{key}` for command `{command}`: {reason}". Each key must be there.
#include <string>
#include <string_view>
#include <vector>

#include "commands/argument_reader.hpp"

namespace ostrelle::shell {

bool flagArgument(const ArgumentReader& args, std::string_view command, std::string_view key);
int wholeNumberArgument(const ArgumentReader& args, std::string_view command, std::string_view key, int lowest,
                        int highest);
std::vector<std::string> textListArgument(const ArgumentReader& args, std::string_view command, std::string_view key);

}  // namespace ostrelle::shell
