/*
 * Appends text through a POSIX descriptor, looping over short writes and remembering what a failed
 * write leaves undone. Each append first writes the rest of a previously cut line, then the new
 * lines, and works out from the byte count how many lines finished and whether a new rest must be
 * kept.
 */
#include "streamers/line_append_file.hpp"

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstddef>

namespace ostrelle {

LineAppendFile::LineAppendFile(const std::string& path)
    : descriptor_(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644)) {
    if (descriptor_ >= 0) wasEmpty_ = ::lseek(descriptor_, 0, SEEK_END) == 0;
}

LineAppendFile::~LineAppendFile() { close(); }

void LineAppendFile::close() {
    if (descriptor_ < 0) return;
    ::close(descriptor_);
    descriptor_ = -1;
}

std::size_t LineAppendFile::writeAll(std::string_view text, int& error) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(descriptor_, text.data() + done, text.size() - done);
        if (count > 0) {
            done += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else {
            // A zero count sets no errno, so EIO is reported instead of a stale value.
            error = count == 0 ? EIO : errno;
            break;
        }
    }
    return done;
}

LineAppendFile::AppendResult LineAppendFile::append(std::string_view lines) {
    AppendResult result;
    if (descriptor_ < 0) {
        result.failed = true;
        result.error = EBADF;
        return result;
    }
    if (!cutLineRest_.empty()) {
        cutLineRest_.erase(0, writeAll(cutLineRest_, result.error));
        // While the old line is still unfinished the new lines are dropped unwritten, since they
        // would be glued to it.
        if (!cutLineRest_.empty()) {
            result.failed = true;
            return result;
        }
        result.finishedCutLine = true;
        result.linesCompleted = 1;
    }
    const std::size_t written = writeAll(lines, result.error);
    result.linesCompleted +=
        static_cast<std::size_t>(std::count(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(written), '\n'));
    if (written == lines.size()) return result;
    result.failed = true;
    // If 4 of the 6 bytes of "ab\ncd\n" get through, one line counts as complete and "d\n" is
    // kept; a write that stops right after a line feed keeps nothing.
    if (written > 0 && lines[written - 1] != '\n') {
        const std::size_t lineEnd = lines.find('\n', written);
        cutLineRest_ = lines.substr(written, lineEnd == std::string_view::npos ? lineEnd : lineEnd + 1 - written);
    }
    return result;
}

}  // namespace ostrelle
