#pragma once
// A simulated headset of a family, named after it, as the transport tests describe them.
#include <cstdint>

#include "ostrelle_sim/config.hpp"

namespace ostrelle::test {

inline sim::HeadsetConfig headset(sim::Family family, std::uint64_t address) {
    sim::HeadsetConfig config;
    config.family = family;
    config.address = address;
    config.name = sim::familyName(family);
    return config;
}

}  // namespace ostrelle::test
