#include "config_store/config_manager.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>

#include <glib.h>

#include "files/settings_file.hpp"

namespace fs = std::filesystem;

namespace ostrelle::shell {

namespace {

constexpr const char* kFileName = "user_config.json";

// The whole file, or the reason it could not be read (a folder in the way gives "Is a directory").
std::error_code readWholeFile(const fs::path& path, std::string& text) {
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) return {errno, std::generic_category()};
    std::error_code error;
    char buffer[16384];
    for (;;) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count > 0) {
            text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            break;
        } else if (errno != EINTR) {
            error = {errno, std::generic_category()};
            break;
        }
    }
    ::close(descriptor);
    return error;
}

// GLib counts a NUL byte as invalid; in UTF-8 it is a character like any other (and JSON refuses it as
// such), so each stretch between NUL bytes is checked on its own.
bool isUtf8(std::string_view text) {
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\0', start), text.size());
        if (!g_utf8_validate_len(text.data() + start, end - start, nullptr)) return false;
        start = end + 1;
    }
    return true;
}

// A parse error that names the line and column of the byte at the offset, as the reader's own do.
nlohmann::json::parse_error parseErrorAt(std::string_view text, std::size_t offset, const std::string& message) {
    const std::string_view before = text.substr(0, offset);
    const std::size_t lastLineFeed = before.rfind('\n');
    const std::size_t column = lastLineFeed == std::string_view::npos ? offset + 1 : offset - lastLineFeed;
    const auto lineFeeds = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    return nlohmann::json::parse_error::create(101, nlohmann::detail::position_t{offset + 1, column, lineFeeds},
                                               message, nullptr);
}

// What the JSON reader lets through although it is not JSON: a leading byte-order mark (skipped) and
// a NUL byte (taken as the end of the input, whatever follows it).
void refuseWhatTheReaderLetsThrough(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) throw parseErrorAt(text, 0, "a byte-order mark is not JSON");
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
        throw parseErrorAt(text, nul, "a NUL byte is not JSON");
    }
}

}  // namespace

ConfigError ConfigManager::init(const fs::path& dataFolder) {
    std::error_code error;
    if (!fs::exists(fs::status(dataFolder, error))) {
        fs::create_directories(dataFolder, error);
        if (error) return "Failed to create app data directory: " + error.message();
    }
    path_ = dataFolder / kFileName;
    if (!fs::exists(fs::status(*path_, error))) return save();

    std::string text;
    if (const std::error_code readError = readWholeFile(*path_, text)) {
        return "Failed to read config file: " + readError.message();
    }
    if (!isUtf8(text)) return std::string("Failed to read config file: the file is not valid UTF-8");
    try {
        refuseWhatTheReaderLetsThrough(text);
        data_ = parseSettingsJson(text);
    } catch (const nlohmann::json::exception& parseError) {
        return std::string("Failed to parse config JSON: ") + parseError.what();
    }
    return std::nullopt;
}

ConfigError ConfigManager::save() const {
    if (!path_) return std::string("Config manager not initialized");
    std::string text;
    try {
        text = data_.dump(2);
    } catch (const nlohmann::json::exception& serializeError) {
        return std::string("Failed to serialize config: ") + serializeError.what();
    }
    std::error_code error;
    if (!replaceFileContent(path_->string(), text, error)) return "Failed to write config file: " + error.message();
    return std::nullopt;
}

nlohmann::json ConfigManager::get(const std::string& key) const {
    if (!data_.is_object()) return nullptr;
    const auto found = data_.find(key);
    return found == data_.end() ? nlohmann::json() : *found;
}

ConfigError ConfigManager::set(const std::string& key, nlohmann::json value) {
    if (data_.is_null()) data_ = nlohmann::json::object();
    if (!data_.is_object()) return std::string("Failed to set config: the stored configuration is not an object");
    data_[key] = std::move(value);
    return save();
}

RemoveResult ConfigManager::remove(const std::string& key) {
    if (!data_.is_object() || data_.erase(key) == 0) return {};
    return {true, save()};
}

ConfigError ConfigManager::clear() {
    data_ = nlohmann::json::object();
    return save();
}

}  // namespace ostrelle::shell
