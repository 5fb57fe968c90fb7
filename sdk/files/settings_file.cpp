#include "files/settings_file.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace ostrelle {

namespace {

constexpr int kMaxLinksFollowed = 40;  // as many as the kernel follows in one path

// The file the path leads to through any chain of symbolic links, so the replacement lands there and
// the links stay links; a dangling link leads to the file it names. nullopt on a loop or an
// unreadable link, with the reason in `error`. The result is not normalised: after a linked folder,
// ".." is the parent of the folder it leads to, which only the kernel's own resolution gets right.
std::optional<fs::path> followLinks(fs::path path, std::error_code& error) {
    for (int followed = 0;; ++followed) {
        std::error_code notALink;
        if (!fs::is_symlink(fs::symlink_status(path, notALink))) return path;
        if (followed == kMaxLinksFollowed) {
            error = std::make_error_code(std::errc::too_many_symbolic_link_levels);
            return std::nullopt;
        }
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

const nlohmann::json::parser_callback_t kRefuseDeepNesting = [](int depth, nlohmann::json::parse_event_t event,
                                                                nlohmann::json&) {
    if (depth >= kDeepestSettingsNesting &&
        (event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start)) {
        throw nlohmann::json::parse_error::create(
            101, 0, "nesting deeper than " + std::to_string(kDeepestSettingsNesting) + " levels", nullptr);
    }
    return true;
};

}  // namespace

nlohmann::json parseSettingsJson(std::istream& text) { return nlohmann::json::parse(text, kRefuseDeepNesting); }

nlohmann::json parseSettingsJson(std::string_view text) { return nlohmann::json::parse(text, kRefuseDeepNesting); }

bool replaceFileContent(const std::string& path, const std::string& content) {
    std::error_code ignored;
    return replaceFileContent(path, content, ignored);
}

bool replaceFileContent(const std::string& path, const std::string& content, std::error_code& error) {
    error.clear();
    const auto target = followLinks(path, error);
    if (!target) return false;
    const auto failed = [&error] {
        if (!error) error = std::error_code(errno, std::generic_category());
        return false;
    };
    // Next to the file it replaces, so the rename stays on one file system.
    std::string temporary = target->string() + ".tmp-XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return failed();
    bool written = ::fchmod(descriptor, modeFor(*target)) == 0 || failed();  // mkstemp makes it 0600
    for (std::size_t offset = 0; written && offset < content.size();) {
        const ssize_t count = ::write(descriptor, content.data() + offset, content.size() - offset);
        if (count > 0) {
            offset += static_cast<std::size_t>(count);
        } else {
            if (count == 0) errno = EIO;
            written = failed();
        }
    }
    written = (::fsync(descriptor) == 0 || failed()) && written;
    written = (::close(descriptor) == 0 || failed()) && written;
    if (written && (std::rename(temporary.c_str(), target->c_str()) == 0 || failed())) return true;
    std::remove(temporary.c_str());
    return false;
}

}  // namespace ostrelle
