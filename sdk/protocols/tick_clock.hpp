#pragma once
// A source of SDK time points (100-ns ticks since 1970), injectable where decoding depends on "now".
#include <cstdint>
#include <functional>

namespace ostrelle {

using TickClock = std::function<std::int64_t()>;

}  // namespace ostrelle
