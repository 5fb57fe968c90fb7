#pragma once
// For tests of files written through a temporary file and a rename: permission bits and the
// temporary files such a write must not leave behind.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ostrelle_test {

inline void writeFileWithMode(const std::filesystem::path& name, const std::string& content,
                              std::filesystem::perms mode) {
    std::ofstream(name) << content;
    std::filesystem::permissions(name, mode);
}

inline std::filesystem::perms modeOf(const std::filesystem::path& name) {
    return std::filesystem::status(name).permissions();
}

// Temporary files (".tmp-" in the name) left anywhere below the folder.
inline std::vector<std::string> temporaryLeftovers(const std::filesystem::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) found.push_back(name);
    }
    return found;
}

}  // namespace ostrelle_test
