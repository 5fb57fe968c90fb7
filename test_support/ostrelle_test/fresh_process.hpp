#pragma once
// Runs a body in a fresh copy of the test program (gtest's "threadsafe" death-test style re-runs the
// test from its start), so process-wide state such as the installed log sink starts empty. Inside
// the body, OSTRELLE_REQUIRE reports a failed condition on standard error and ends the copy.
#include <unistd.h>
#include <cstdio>

#include <gtest/gtest.h>

#define OSTRELLE_REQUIRE(condition)                                                                  \
    do {                                                                                             \
        if (!(condition)) {                                                                          \
            std::fprintf(stderr, "%s:%d: requirement failed: %s\n", __FILE__, __LINE__, #condition); \
            std::fflush(stderr);                                                                     \
            _exit(1);                                                                                \
        }                                                                                            \
    } while (false)

namespace ostrelle_test {

template <class Body>
void expectInFreshProcess(Body&& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::fflush(nullptr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace ostrelle_test
