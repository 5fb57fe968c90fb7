#pragma once
// The process around a fuzz target: no log file, no console noise, a private temporary folder, and
// one way to stop on a broken invariant that libFuzzer reports as a crash.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

namespace ostrelle::fuzz {

// Installs a logger sink that drops every line (at the most detailed level, so every line is still
// built) and mutes std::cout and std::cerr, where readers report what they refused. Sanitizer and
// libFuzzer reports do not go through them. Idempotent.
void quietProcess();

// A folder of this process's own under the system's temporary folder, made at the first call and
// removed when the process exits normally.
const std::filesystem::path& privateFolder();

// Replaces the file's content with bytes.
void writeWholeFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

// Aborts with the message when an invariant does not hold: libFuzzer keeps the input as a crash.
void require(bool holds, std::string_view what);

}  // namespace ostrelle::fuzz
