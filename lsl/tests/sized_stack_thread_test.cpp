#include <gtest/gtest.h>

#include <pthread.h>

#include <cstdint>
#include <system_error>

#include "sized_stack_thread.hpp"
#include "tcp_server.hpp"

namespace ostrelle::lsl {
namespace {

// The stack a running thread was given, as the thread itself sees it.
struct StackSeen {
    std::size_t size = 0;
    bool holdsALocal = false;  // a local of the thread lies inside the reported stack
};

StackSeen stackOfThisThread() {
    StackSeen seen;
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return seen;
    void* base = nullptr;
    pthread_attr_getstack(&attributes, &base, &seen.size);
    pthread_attr_destroy(&attributes);
    const int local = 0;
    const auto address = reinterpret_cast<std::uintptr_t>(&local);
    const auto low = reinterpret_cast<std::uintptr_t>(base);
    seen.holdsALocal = address >= low && address < low + seen.size;
    return seen;
}

class SizedStackThreadSizes : public ::testing::TestWithParam<std::size_t> {};

TEST_P(SizedStackThreadSizes, RunsTheBodyOnAStackOfTheRequestedSizeAndJoins) {
    const std::size_t requested = GetParam();
    StackSeen seen;
    SizedStackThread thread(requested, [&seen] { seen = stackOfThisThread(); });
    ASSERT_TRUE(thread.joinable());
    thread.join();  // the body's write is visible after it
    EXPECT_FALSE(thread.joinable());
    EXPECT_GE(seen.size, requested);
    // The C library may hand out the cached stack of an ended thread, up to four times the size.
    EXPECT_LT(seen.size, 4 * requested) << "not the requested size but the default";
    EXPECT_TRUE(seen.holdsALocal);
}

INSTANTIATE_TEST_SUITE_P(Sizes, SizedStackThreadSizes,
                         ::testing::Values(TcpServer::kConnectionStackBytes, 1024 * 1024 + kSanitizerStackBytes));

TEST(SizedStackThread, AMovedThreadIsJoinedThroughItsNewOwner) {
    bool ran = false;
    SizedStackThread first(TcpServer::kConnectionStackBytes, [&ran] { ran = true; });
    SizedStackThread second;
    EXPECT_FALSE(second.joinable());
    second = std::move(first);
    EXPECT_FALSE(first.joinable());  // NOLINT(bugprone-use-after-move): moved-from state is defined
    ASSERT_TRUE(second.joinable());
    second.join();
    EXPECT_TRUE(ran);
}

TEST(SizedStackThread, RefusesAStackBelowTheSystemMinimumAsStdThreadRefusesAThread) {
    bool ran = false;
    EXPECT_THROW(SizedStackThread(1, [&ran] { ran = true; }), std::system_error);
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace ostrelle::lsl
