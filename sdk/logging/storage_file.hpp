#pragma once
// The SDK's "storage.json" in the working directory: where the log level survives restarts.
#include <optional>
#include <string>

namespace ostrelle {

// config.logLevel when the file holds it as a string; nullopt when the file or the member is missing
// or unusable. A file that is not JSON, or a level that is not a string, is reported on standard error.
std::optional<std::string> readStoredLogLevel();

// Stores config.logLevel, keeping the file's other members. Only rewrites an existing file that
// holds an object (or null), through a temporary file and a rename; every failure is silent and
// leaves the file as it was.
void storeLogLevel(const std::string& levelName);

}  // namespace ostrelle
