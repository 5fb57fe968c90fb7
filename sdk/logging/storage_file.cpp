#include "logging/storage_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "logging/logger.hpp"

namespace fs = std::filesystem;

namespace ostrelle {

namespace {

constexpr int kMaxLinksFollowed = 40;  // as many as the kernel follows in one path

// The file the path leads to through any chain of symbolic links, so the replacement lands there and
// the links stay links; a dangling link leads to the file it names. nullopt on a loop or an
// unreadable link. The result is not normalised: after a linked folder, ".." is the parent of the
// folder it leads to, which only the kernel's own resolution gets right.
std::optional<fs::path> followLinks(fs::path path) {
    for (int followed = 0;; ++followed) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(path, error))) return path;
        if (followed == kMaxLinksFollowed) return std::nullopt;
        const fs::path target = fs::read_symlink(path, error);
        if (error) return std::nullopt;
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
}

mode_t currentUmask() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    const mode_t mask = ::umask(022);  // no /proc: reading it means setting it, so put it straight back
    ::umask(mask);
    return mask;
}

// The existing file's permission bits, or what creating it afresh would give.
mode_t modeFor(const fs::path& file) {
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) return info.st_mode & 07777;
    return 0666 & ~currentUmask();
}

// A settings file holds a few levels of objects; one nested far deeper is not ours, and writing it back
// would recurse as deep and indent every line by its depth.
constexpr int kDeepestNesting = 64;

// The file as JSON, refusing nesting deeper than the limit as a parse error.
nlohmann::json parseSettings(std::istream& file) {
    const nlohmann::json::parser_callback_t refuseDeepNesting = [](int depth, nlohmann::json::parse_event_t event,
                                                                   nlohmann::json&) {
        if (depth >= kDeepestNesting && (event == nlohmann::json::parse_event_t::object_start ||
                                         event == nlohmann::json::parse_event_t::array_start)) {
            throw nlohmann::json::parse_error::create(
                101, 0, "nesting deeper than " + std::to_string(kDeepestNesting) + " levels", nullptr);
        }
        return true;
    };
    return nlohmann::json::parse(file, refuseDeepNesting);
}

}  // namespace

std::optional<std::string> readStoredLogLevel() {
    std::ifstream file(getStorageFilePath());
    if (!file.is_open()) return std::nullopt;
    try {
        const nlohmann::json root = parseSettings(file);
        if (!root.is_object() || !root.contains("config")) return std::nullopt;
        const nlohmann::json& config = root["config"];
        if (!config.is_object() || !config.contains("logLevel")) return std::nullopt;
        return config["logLevel"].get<std::string>();
    } catch (const nlohmann::json::exception& error) {
        std::cerr << "Failed to parse storage JSON: " << error.what() << std::endl;
    }
    return std::nullopt;
}

bool replaceFileContent(const std::string& path, const std::string& content) {
    const auto target = followLinks(path);
    if (!target) return false;
    // Next to the file it replaces, so the rename stays on one file system.
    std::string temporary = target->string() + ".tmp-XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return false;
    bool written = ::fchmod(descriptor, modeFor(*target)) == 0;  // mkstemp makes it 0600
    for (std::size_t offset = 0; written && offset < content.size();) {
        const ssize_t count = ::write(descriptor, content.data() + offset, content.size() - offset);
        if (count <= 0) {
            written = false;
            break;
        }
        offset += static_cast<std::size_t>(count);
    }
    written = (::fsync(descriptor) == 0) && written;
    written = (::close(descriptor) == 0) && written;
    if (written && std::rename(temporary.c_str(), target->c_str()) == 0) return true;
    std::remove(temporary.c_str());
    return false;
}

void storeLogLevel(const std::string& levelName) {
    try {
        const std::string path = getStorageFilePath();
        nlohmann::json root;
        {
            std::ifstream file(path);
            if (!file.is_open()) return;  // the file is never created here
            root = parseSettings(file);
        }
        if (!root.is_object() || !root.contains("config")) root["config"] = nlohmann::json::object();
        root["config"]["logLevel"] = levelName;
        replaceFileContent(path, root.dump(4));
    } catch (...) {
        // The level is already in force; a settings file we cannot update stays as it was.
    }
}

}  // namespace ostrelle
