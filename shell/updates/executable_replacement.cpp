/*
 * Builds the new executable in a hidden temporary file beside the installed one and swaps it in
 * with a rename. The constructor resolves the target and opens that file, write() appends through
 * the shared descriptor, and commit() copies the mode, flushes, closes and renames. Since commit()
 * closes the descriptor, all writing has to come before it. The descriptor and the committed flag
 * tell the destructor what is left to clean up.
 */
#include "updates/executable_replacement.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "updates/update_error.hpp"

namespace ostrelle::shell {
namespace {

std::string quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

bool isPermissionError(int error) { return error == EACCES || error == EPERM || error == EROFS; }

}  // namespace

ExecutableReplacement::ExecutableReplacement(const std::filesystem::path& installed) {
    if (installed.empty()) throw UpdateError("Cannot install the update: the running executable could not be found");
    std::error_code error;
    // Resolving links first makes the rename replace the real file instead of a link to it, and
    // puts the temporary file in the real file's folder.
    installed_ = std::filesystem::canonical(installed, error);
    if (error || !std::filesystem::is_regular_file(installed_, error)) {
        throw UpdateError("Cannot install the update: the installed executable " + quoted(installed) +
                          " is not a regular file");
    }
    // ".tmp-" in the name, like every temporary file this application writes.
    std::string pattern = (installed_.parent_path() / ("." + installed_.filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp fills in the X's inside the pattern itself, so afterwards the string holds the real
    // name.
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        // Kept at once, because building the message may change errno.
        const int cause = errno;
        if (isPermissionError(cause)) {
            throw UpdateError("Cannot install the update: the folder " + quoted(installed_.parent_path()) +
                              " of the installed executable is not writable (" + std::strerror(cause) +
                              "); install a copy of Ostrelle in a folder you can write to, or update it with the "
                              "rights to that folder");
        }
        fail("cannot create a temporary file in " + quoted(installed_.parent_path()), cause);
    }
    temporary_ = pattern;
}

ExecutableReplacement::~ExecutableReplacement() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
}

void ExecutableReplacement::fail(const std::string& what, int error) const {
    throw UpdateError("Cannot install the update: " + what + " (" + std::strerror(error) + ")");
}

void ExecutableReplacement::write(std::string_view piece) {
    while (!piece.empty()) {
        const ssize_t written = ::write(fd_, piece.data(), piece.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("writing " + quoted(temporary_) + " failed", errno);
        }
        // A write may accept part of the piece: if 4096 of 10000 bytes go out, the loop continues
        // with the other 5904.
        piece.remove_prefix(static_cast<std::size_t>(written));
    }
}

void ExecutableReplacement::commit() {
    struct stat installed {};
    if (::stat(installed_.c_str(), &installed) != 0) fail("cannot read " + quoted(installed_), errno);
    if (::fchmod(fd_, installed.st_mode & 07777) != 0) fail("cannot set the mode of " + quoted(temporary_), errno);
    // Flushed before the rename, so that a crash cannot leave the installed name on half-written
    // data.
    if (::fsync(fd_) != 0) fail("cannot flush " + quoted(temporary_), errno);
    const int closed = ::close(fd_);
    // Cleared even when close reports an error, so the destructor does not close the same number
    // again.
    fd_ = -1;
    if (closed != 0) fail("cannot close " + quoted(temporary_), errno);
    if (::rename(temporary_.c_str(), installed_.c_str()) != 0) {
        fail("cannot rename " + quoted(temporary_) + " over " + quoted(installed_), errno);
    }
    committed_ = true;
    // The rename itself reaches the disk with the folder; a failure here changes nothing already done.
    if (const int folder = ::open(installed_.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace ostrelle::shell
