/*
 * Walks the page folder, loads each regular file whole and sorts the result by key, so the order
 * does not depend on how the file system lists its entries.
 */
#include "packer/page_files.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace ostrelle::shell::packer {

namespace {

std::string readBytes(const fs::path& file) {
    std::string bytes(fs::file_size(file), '\0');
    std::ifstream in(file, std::ios::binary);
    // A file that shrank after its size was taken reads short and throws; an empty file reads zero
    // bytes and passes.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) {
        throw std::runtime_error("cannot read " + file.string());
    }
    return bytes;
}

}  // namespace

std::vector<PageFile> readPageFiles(const fs::path& folder) {
    if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder");
    std::vector<PageFile> files;
    for (const auto& entry :
         fs::recursive_directory_iterator(folder, fs::directory_options::follow_directory_symlink)) {
        if (!entry.is_regular_file()) continue;
        files.push_back({"/" + entry.path().lexically_relative(folder).generic_string(), readBytes(entry.path())});
    }
    std::ranges::sort(files, {}, &PageFile::key);
    return files;
}

}  // namespace ostrelle::shell::packer
