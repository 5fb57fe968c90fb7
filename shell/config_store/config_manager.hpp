#pragma once
// The native key/value store offered to page code: one JSON object of text keys to any JSON values,
// kept in memory and mirrored to "user_config.json" in the application data folder. Every change is
// written at once, whole, through a temporary file and a rename. Keys are kept in ascending byte order,
// which is also the order of the file.
//
// Not thread-safe on its own: the shell reaches it only through ConfigHolder.
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace ostrelle::shell {

// The text a failed operation rejects the page's call with; empty when the operation succeeded.
using ConfigError = std::optional<std::string>;

struct RemoveResult {
    bool removed = false;  // the key was there and is gone from memory
    ConfigError error;     // the save that followed failed
};

class ConfigManager {
public:
    // Loads "user_config.json" from the data folder, creating the folder and the file ("{}") when
    // they are missing. A file that cannot be read, is not UTF-8 or is not one JSON value fails, and
    // start-up ends with the error.
    ConfigError init(const std::filesystem::path& dataFolder);

    // Writes the store as pretty JSON (two blanks per level, no newline at the end).
    // "Config manager not initialized" before init.
    ConfigError save() const;

    // The value under the key; null when it is absent or the store holds no object.
    nlohmann::json get(const std::string& key) const;

    // Stores the value and saves; a null store becomes an object first. A store that holds something
    // else (a file edited by hand to hold an array, say) is left alone and the call is refused.
    // A failed save keeps the change in memory.
    ConfigError set(const std::string& key, nlohmann::json value);

    // Removes the key and saves; nothing is saved when the key is absent.
    RemoveResult remove(const std::string& key);

    // Empties the store, whatever it held, and saves.
    ConfigError clear();

    const nlohmann::json& all() const { return data_; }

    const std::optional<std::filesystem::path>& filePath() const { return path_; }

private:
    std::optional<std::filesystem::path> path_;
    nlohmann::json data_ = nlohmann::json::object();
};

}  // namespace ostrelle::shell
