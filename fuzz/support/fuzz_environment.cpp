/*
 * Prepares the process for fuzzing and ends it on failure. Console muting and folder creation each
 * run once, however often they are called. The folder's path lives in one slot shared by
 * privateFolder and the exit handler. Fatal messages go through C stdio, because quietProcess
 * mutes the C++ streams.
 */
#include "support/fuzz_environment.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>

#include "logging/logger.hpp"

namespace ostrelle::fuzz {
namespace {

class DroppingLogger final : public LoggerStrategy {
public:
    void log(LogLevel, const std::string&) override {}
};

std::filesystem::path& folderSlot() {
    static auto* folder = new std::filesystem::path;  // left alive for the exit handler
    return *folder;
}

void removePrivateFolder() {
    // The error_code overload keeps a failed removal from throwing inside an exit handler.
    std::error_code ignored;
    if (!folderSlot().empty()) std::filesystem::remove_all(folderSlot(), ignored);
}

}  // namespace

void quietProcess() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto sink = std::make_unique<DroppingLogger>();
        sink->minimumLevel = static_cast<std::int32_t>(LogLevel::TRACE);
        Logger::init(std::move(sink));
        std::cout.rdbuf(nullptr);
        std::cerr.rdbuf(nullptr);
    });
}

const std::filesystem::path& privateFolder() {
    static std::once_flag once;
    std::call_once(once, [] {
        // mkdtemp replaces the X characters in place, so the pattern must be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "ostrelle-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("ostrelle fuzz: mkdtemp");
            std::abort();
        }
        folderSlot() = pattern;
        std::atexit(removePrivateFolder);
    });
    return folderSlot();
}

void writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered bytes, so the check below also sees late write errors.
    file.close();
    if (!file) {
        std::fprintf(stderr, "ostrelle fuzz: cannot write %s\n", path.c_str());
        std::abort();
    }
}

void require(bool holds, std::string_view what) {
    if (holds) return;
    std::fprintf(stderr, "ostrelle fuzz: invariant broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

}  // namespace ostrelle::fuzz
