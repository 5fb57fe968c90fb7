/*
 * Appends text to a LineAppendFile and checks the returned AppendResult, the state of the file
 * object and the bytes on disk. A size limit on the file makes a write stop at a chosen byte. The
 * rule under test is that a line cut in the middle is completed by the next append before new text
 * follows, while lines that had not begun are dropped and left to the caller.
 */
#include "streamers/line_append_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "ostrelle_test/file_size_limit.hpp"
#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/temp_dir.hpp"

namespace ostrelle {
namespace {

using ostrelle_test::FileSizeLimit;
using ostrelle_test::readFile;
using AppendResult = LineAppendFile::AppendResult;

class LineAppending : public ::testing::Test {
protected:
    std::string path() const { return (dir_ / "lines.txt").string(); }

    ostrelle_test::TempDir dir_;
};

TEST_F(LineAppending, AppendsAtTheEndAndCountsTheLinesThatGotThrough) {
    std::ofstream(path()) << "earlier\n";
    LineAppendFile file(path());
    ASSERT_TRUE(file.isOpen());
    EXPECT_FALSE(file.wasEmptyWhenOpened());
    const AppendResult first = file.append("a\nbb\n");
    const AppendResult second = file.append("c\n");
    EXPECT_EQ(first.linesCompleted, 2u);
    EXPECT_EQ(second.linesCompleted, 1u);
    // finishedCutLine and hasCutLine are about a line left incomplete by a failed write; appending
    // to older content does not count as that.
    EXPECT_FALSE(first.failed || second.failed || first.finishedCutLine || file.hasCutLine());
    EXPECT_EQ(readFile(path()), "earlier\na\nbb\nc\n");

    LineAppendFile fresh((dir_ / "fresh.txt").string());
    EXPECT_TRUE(fresh.wasEmptyWhenOpened());
}

TEST_F(LineAppending, WhatCannotBeOpenedOrWrittenFailsWithItsError) {
    std::filesystem::create_directory(path());  // a directory in the way
    LineAppendFile folder(path());
    EXPECT_FALSE(folder.isOpen());
    // Appending without an open file reports EBADF as a result and does not throw.
    const AppendResult unopened = folder.append("a\n");
    EXPECT_TRUE(unopened.failed);
    EXPECT_EQ(unopened.error, EBADF);

    LineAppendFile full("/dev/full");  // every write fails with "no space left on device"
    ASSERT_TRUE(full.isOpen());
    const AppendResult refused = full.append("a\nb\n");
    EXPECT_TRUE(refused.failed);
    EXPECT_EQ(refused.error, ENOSPC);
    EXPECT_EQ(refused.linesCompleted, 0u);
    // Not a single byte got through, so there is no begun line to finish later.
    EXPECT_FALSE(full.hasCutLine());
}

// The file may grow to `limit` bytes while "one\ntwo\nthree\n" and then "four\n" are appended;
// once the limit is gone, "four\n" is appended again.
TEST_F(LineAppending, ALineCutByAFailedWriteIsFinishedBeforeTheNextLine) {
    struct Case {
        std::uintmax_t limit;
        std::size_t linesBeforeTheCut;
        bool cut;
        std::string fileAtTheEnd;
    };
    // "one\n" and "two\n" take 4 bytes each. Limit 6 leaves "one\ntw", one whole line and a cut
    // one; limit 8 leaves two whole lines; limit 0 leaves nothing.
    const Case cases[] = {
        {6, 1, true, "one\ntwo\nfour\n"},   // in the middle of "two"
        {8, 2, false, "one\ntwo\nfour\n"},  // right after "two"
        {0, 0, false, "four\n"},            // before anything
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        std::filesystem::remove(path());
        LineAppendFile file(path());
        AppendResult cutShort, refused;
        {
            FileSizeLimit limit(c.limit);
            cutShort = file.append("one\ntwo\nthree\n");
            // Tried while the file is still at its limit. This line is refused and not kept, so
            // "four" appears only once at the end.
            refused = file.append("four\n");
        }
        EXPECT_TRUE(cutShort.failed);
        EXPECT_EQ(cutShort.error, EFBIG);
        EXPECT_EQ(cutShort.linesCompleted, c.linesBeforeTheCut);
        EXPECT_TRUE(refused.failed);
        EXPECT_EQ(refused.linesCompleted, 0u);
        EXPECT_EQ(file.hasCutLine(), c.cut);
        EXPECT_EQ(readFile(path()), std::string("one\ntwo\nthree\n").substr(0, c.limit));

        const AppendResult resumed = file.append("four\n");
        EXPECT_FALSE(resumed.failed);
        EXPECT_EQ(resumed.finishedCutLine, c.cut);
        // A finished line counts too: for limit 6 the append completes "two" and writes "four",
        // which makes 2.
        EXPECT_EQ(resumed.linesCompleted, c.cut ? 2u : 1u);
        EXPECT_FALSE(file.hasCutLine());
        EXPECT_EQ(readFile(path()), c.fileAtTheEnd);
    }
}

TEST_F(LineAppending, TheRestOfACutLineCanBeCutAgain) {
    LineAppendFile file(path());
    std::optional<AppendResult> second;
    {
        FileSizeLimit limit(2);
        file.append("abcdef\nx\n");  // "ab" gets through
    }
    {
        FileSizeLimit limit(4);
        // The limit is the size of the whole file, so 4 allows just two more bytes after "ab".
        second = file.append("y\n");  // "cd" gets through, "y" does not
    }
    EXPECT_TRUE(second->failed);
    EXPECT_EQ(second->linesCompleted, 0u);
    // The rest of the line was begun but its newline is still missing, so it is neither finished
    // nor counted.
    EXPECT_FALSE(second->finishedCutLine);
    EXPECT_EQ(readFile(path()), "abcd");
    EXPECT_TRUE(file.hasCutLine());

    const AppendResult resumed = file.append("z\n");
    EXPECT_TRUE(resumed.finishedCutLine);
    // "ef\n" completes the first line and "z" is the second. "x" and "y" were never begun, so they
    // are gone.
    EXPECT_EQ(resumed.linesCompleted, 2u);
    EXPECT_EQ(readFile(path()), "abcdef\nz\n");
}

}  // namespace
}  // namespace ostrelle
