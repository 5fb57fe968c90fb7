#pragma once
// A file that only grows at its end by whole lines, each ending with a line feed (no line holds one
// inside). append hands a run of lines to the system in one write, and goes on after a short write
// or an interrupted one, so each append costs one system call however many lines it carries.
//
// When a write fails part-way through a line (a disk that fills up, a file size limit), the part
// that reached the file stays there and the rest of that line is kept: the next append writes it
// first, so the file never holds a cut line with another line glued to it. The lines after the cut
// one are not kept; the caller learns how many whole lines got through.
//
// Not thread-safe: the owner serialises its calls.
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrelle {

class LineAppendFile {
public:
    struct AppendResult {
        // Line feeds that reached the file: lines of the text given and, first, the end of a line
        // cut by an earlier failure.
        std::size_t linesCompleted = 0;
        bool finishedCutLine = false;  // linesCompleted includes the end of a line cut earlier
        bool failed = false;           // a write failed; the lines after the last completed one are dropped
        int error = 0;                 // errno of the failed write
    };

    // Opens (creating it, mode 0644 less the umask) path for appending; isOpen tells whether it worked.
    explicit LineAppendFile(const std::string& path);
    ~LineAppendFile();
    LineAppendFile(const LineAppendFile&) = delete;
    LineAppendFile& operator=(const LineAppendFile&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    // True when the file's end was at position 0 when it was opened (an empty file, or a device
    // such as /dev/full); false for what has no position, such as a pipe.
    bool wasEmptyWhenOpened() const { return wasEmpty_; }
    // The rest of a line cut by a failed write is waiting for the next append.
    bool hasCutLine() const { return !cutLineRest_.empty(); }

    // Writes the rest of a cut line, if any, then lines (whole lines, each ending with a line feed).
    // Nothing is written when the file is not open.
    AppendResult append(std::string_view lines);
    void close();

private:
    // Writes all of text unless a write fails; returns how many of its bytes reached the file.
    std::size_t writeAll(std::string_view text, int& error);

    int descriptor_ = -1;
    bool wasEmpty_ = false;
    std::string cutLineRest_;
};

}  // namespace ostrelle
