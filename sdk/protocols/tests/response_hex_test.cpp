/*
 * Fixes the exact text that responseHexText makes from bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "protocols/response_hex.hpp"

namespace ostrelle {
namespace {

// Empty input gives the prefix alone, and 0x09 keeps its leading zero.
TEST(ResponseHex, WritesEveryByteAsTwoLowerCaseDigitsAndABlank) {
    EXPECT_EQ(responseHexText(std::vector<std::uint8_t>{0x09, 0xA0, 0xFF, 0x00}), "Response (hex): 09 a0 ff 00 ");
    EXPECT_EQ(responseHexText({}), "Response (hex): ");
}

}  // namespace
}  // namespace ostrelle
