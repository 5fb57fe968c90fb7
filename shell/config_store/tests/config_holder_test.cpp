/*
 * Takes one ConfigHolder through an operation that succeeds, one that throws and one that must be
 * refused without running.
 */
#include "config_store/config_holder.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace ostrelle::shell;

namespace {

TEST(ConfigHolder, AnOperationThatThrowsWhileHoldingItRefusesEveryLaterOne) {
    ConfigHolder holder;
    // An absent key reads as JSON null, which compares equal to nullptr.
    EXPECT_TRUE(holder.withStore([](ConfigManager& store) { EXPECT_EQ(store.get("k"), nullptr); }));
    EXPECT_THROW(holder.withStore([](ConfigManager&) { throw std::runtime_error("half done"); }), std::runtime_error);

    bool ran = false;
    EXPECT_FALSE(holder.withStore([&ran](ConfigManager&) { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_EQ(ConfigHolder::kLockRefused, "Failed to lock config mutex");
}

}  // namespace
