/*
 * Copies the text into a string first, because a string_view cannot take the line feed.
 */
#include "commands/updater_console.hpp"

#include <string>

namespace ostrelle::shell {

void writeConsoleLine(std::FILE* stream, std::string_view text) {
    std::string line(text);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fflush(stream);
}

}  // namespace ostrelle::shell
