#pragma once
// Texts crossing the flat SDK interface: the NUL-terminated copies handed in, and the malloc'd texts
// handed back, each released exactly once by its owner.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle::shell {

// A NUL-terminated copy of the text for the SDK. Throws CommandError with
// "nul byte found in provided data at position: N" (N the zero-based byte index of the first NUL)
// when the text holds one, since the SDK would silently read only the part before it.
std::string toCText(std::string_view text);

// Owner of a text the SDK allocated with malloc: frees it once, when it goes.
struct FreeSdkText {
    void operator()(char* text) const noexcept { std::free(text); }
};
using SdkText = std::unique_ptr<char, FreeSdkText>;

// A byte list as the SDK takes it: the compact JSON array of its decimal values ("[9,154,3,65]", "[]").
std::string byteListText(const std::vector<std::uint8_t>& bytes);

}  // namespace ostrelle::shell
