#pragma once
// Reading a file back in a test: its whole text, or its lines without their line feeds.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ostrelle_test {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(readFile(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace ostrelle_test
