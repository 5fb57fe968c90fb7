// The SDK's settings-file reader (sdk/files): parseSettingsJson over a file's text, from memory as the
// shell reads and from a stream as the SDK reads its "storage.json", which must agree; a value read must
// read back the same once written out (both writers write what they read, changed or not). Then the
// SDK's own use of the file: the logger's level as its sink reads it at start-up, from a "storage.json"
// of this text in a private working folder.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "files/settings_file.hpp"
#include "logging/logger.hpp"
#include "logging/storage_file.hpp"
#include "support/fuzz_environment.hpp"

namespace {

using ostrelle::fuzz::require;

std::optional<nlohmann::json> parsed(auto&& text) {
    try {
        return ostrelle::parseSettingsJson(text);
    } catch (const nlohmann::json::exception&) {  // a parse error, or a number beyond a double's range
        return std::nullopt;
    }
}

// A sink that only reads its level, as every sink does when it is made.
class LevelReadingSink final : public ostrelle::LoggerStrategy {
public:
    void log(ostrelle::LogLevel, const std::string&) override {}
};

// "storage.json" is read from the working folder: the private folder while the SDK reads it, the
// folder libFuzzer was started in otherwise (its corpus and artifact paths may be relative to it).
class InPrivateFolder {
public:
    InPrivateFolder() : started_(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        ostrelle::fuzz::require(started_ >= 0 && ::chdir(ostrelle::fuzz::privateFolder().c_str()) == 0,
                                "cannot enter the private folder");
    }
    ~InPrivateFolder() {
        ostrelle::fuzz::require(::fchdir(started_) == 0, "cannot return to the starting folder");
        ::close(started_);
    }
    InPrivateFolder(const InPrivateFolder&) = delete;
    InPrivateFolder& operator=(const InPrivateFolder&) = delete;

private:
    int started_;
};

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ostrelle::fuzz::quietProcess();
    return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<nlohmann::json> fromMemory = parsed(std::string_view(text));
    std::istringstream stream(text);
    const std::optional<nlohmann::json> fromStream = parsed(stream);
    require(fromMemory.has_value() == fromStream.has_value(), "the two readers disagree on whether the text is JSON");
    if (fromMemory) {
        require(*fromMemory == *fromStream, "the two readers read different values");
        for (const int indent : {2, 4}) {
            const std::optional<nlohmann::json> again = parsed(std::string_view(fromMemory->dump(indent)));
            require(again && *again == *fromMemory, "a settings value does not read back the same once written");
        }
    }

    const InPrivateFolder inPrivateFolder;
    ostrelle::fuzz::writeWholeFile(ostrelle::getStorageFilePath(), std::span<const std::uint8_t>(data, size));
    (void)ostrelle::readStoredLogLevel();
    const LevelReadingSink sink;
    require(sink.minimumLevel >= 0 && sink.minimumLevel <= 2, "the stored log level is out of range");
    return 0;
}
