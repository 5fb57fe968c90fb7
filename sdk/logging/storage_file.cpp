/*
 * Reads and rewrites the single member config.logLevel of the settings file, going to the file
 * afresh on each call, so a level stored by one call is what the next read finds.
 */
#include "logging/storage_file.hpp"

#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "files/settings_file.hpp"
#include "logging/logger.hpp"

namespace ostrelle {

std::optional<std::string> readStoredLogLevel() {
    std::ifstream file(getStorageFilePath());
    if (!file.is_open()) return std::nullopt;
    try {
        const nlohmann::json root = parseSettingsJson(file);
        if (!root.is_object() || !root.contains("config")) return std::nullopt;
        const nlohmann::json& config = root["config"];
        if (!config.is_object() || !config.contains("logLevel")) return std::nullopt;
        return config["logLevel"].get<std::string>();
    } catch (const nlohmann::json::exception& error) {
        std::cerr << "Failed to parse storage JSON: " << error.what() << std::endl;
    }
    return std::nullopt;
}

void storeLogLevel(const std::string& levelName) {
    try {
        const std::string path = getStorageFilePath();
        nlohmann::json root;
        {
            std::ifstream file(path);
            if (!file.is_open()) return;  // the file is never created here
            root = parseSettingsJson(file);
        }
        // A null root turns into an object at the first index by name. An array root, or a config
        // that is a string, makes the indexing here or below throw, so the rewrite is not reached.
        if (!root.is_object() || !root.contains("config")) root["config"] = nlohmann::json::object();
        root["config"]["logLevel"] = levelName;
        replaceFileContent(path, root.dump(4));
    } catch (...) {
        // The level is already in force; a settings file we cannot update stays as it was.
    }
}

}  // namespace ostrelle
