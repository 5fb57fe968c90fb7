#pragma once
// Replaces an installed executable in one step: the new bytes go to a temporary file in the
// executable's folder, which takes the installed file's permission bits and, once complete and
// flushed to disk, is renamed over it. Until commit() the installed file is untouched; a replacement
// dropped before commit() removes its temporary file. An object is used by one thread.
#include <filesystem>
#include <string_view>

namespace ostrelle::shell {

class ExecutableReplacement {
public:
    // Opens the temporary file next to `installed` (symbolic links resolved). Throws UpdateError when
    // `installed` is not a regular file or its folder is not writable.
    explicit ExecutableReplacement(const std::filesystem::path& installed);
    ~ExecutableReplacement();
    ExecutableReplacement(const ExecutableReplacement&) = delete;
    ExecutableReplacement& operator=(const ExecutableReplacement&) = delete;

    // Appends to the new file. Throws UpdateError.
    void write(std::string_view piece);
    // Flushes the new file, gives it the installed file's mode and renames it over the installed
    // file. Throws UpdateError, leaving the installed file as it was.
    void commit();

private:
    [[noreturn]] void fail(const std::string& what, int error) const;

    std::filesystem::path installed_;
    std::filesystem::path temporary_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace ostrelle::shell
