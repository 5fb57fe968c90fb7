// The shell's configuration store reading "user_config.json" (ConfigManager::init, shell/config_store):
// the file's text in a private data folder, read as start-up reads it (UTF-8 check, the byte-order mark
// and NUL bytes refused, the settings reader), then what the page's commands read from it, and the
// store written out as a save writes it, which must read back the same.
#include <cstddef>
#include <cstdint>
#include <span>

#include "config_store/config_manager.hpp"
#include "files/settings_file.hpp"
#include "support/fuzz_environment.hpp"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ostrelle::fuzz::quietProcess();
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using ostrelle::fuzz::require;
    const auto& folder = ostrelle::fuzz::privateFolder();
    ostrelle::fuzz::writeWholeFile(folder / "user_config.json", std::span<const std::uint8_t>(data, size));

    ostrelle::shell::ConfigManager store;
    if (store.init(folder)) return 0;  // start-up ends with the error
    require(store.filePath().has_value(), "a loaded store has no file");
    for (const char* key : {"theme", "recordingsFolder", ""}) (void)store.get(key);

    const std::string saved = store.all().dump(2);
    require(ostrelle::parseSettingsJson(saved) == store.all(), "the store does not read back the same once saved");
    return 0;
}
