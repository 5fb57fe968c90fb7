#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace ostrelle::shell::packer {

struct PageFile {
    std::string key;  // path under the folder, "/" separated, with one leading "/"
    std::string bytes;
};

// Every regular file below the folder (through linked folders too), in the byte order of the keys.
// Throws std::runtime_error when the folder or a file cannot be read.
std::vector<PageFile> readPageFiles(const std::filesystem::path& folder);

}  // namespace ostrelle::shell::packer
