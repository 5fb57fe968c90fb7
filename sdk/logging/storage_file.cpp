#include "logging/storage_file.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "logging/logger.hpp"

namespace ostrelle {

std::optional<std::string> readStoredLogLevel() {
    std::ifstream file(getStorageFilePath());
    if (!file.is_open()) return std::nullopt;
    try {
        const nlohmann::json root = nlohmann::json::parse(file);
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
    std::string temporary = path + ".tmp-XXXXXX";
    const int descriptor = mkstemp(temporary.data());
    if (descriptor < 0) return false;
    bool written = true;
    for (std::size_t offset = 0; offset < content.size();) {
        const ssize_t count = ::write(descriptor, content.data() + offset, content.size() - offset);
        if (count <= 0) {
            written = false;
            break;
        }
        offset += static_cast<std::size_t>(count);
    }
    written = (::fsync(descriptor) == 0) && written;
    written = (::close(descriptor) == 0) && written;
    if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return true;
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
            root = nlohmann::json::parse(file);
        }
        if (!root.is_object() || !root.contains("config")) root["config"] = nlohmann::json::object();
        root["config"]["logLevel"] = levelName;
        replaceFileContent(path, root.dump(4));
    } catch (...) {
        // The level is already in force; a settings file we cannot update stays as it was.
    }
}

}  // namespace ostrelle
