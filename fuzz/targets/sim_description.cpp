// The headset simulator's JSON description (ostrelle-headset-sim --config): parsed as JSON and read
// into the simulator's configuration as the executable reads it (every headset, its faults and answer
// shapes, injections, counters, contacts), each headset validated and described back as the executable
// prints it. A description refused names its fault with std::invalid_argument, which is not a crash.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "ostrelle_sim/config.hpp"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrelle::sim;
    nlohmann::json description;
    try {
        description = nlohmann::json::parse(data, data + size);
    } catch (const nlohmann::json::exception&) {  // not JSON, or a number beyond a double's range
        return 0;
    }
    try {
        const SimulatorConfig config = parseSimulatorConfig(description);
        for (const HeadsetConfig& headset : config.headsets) {
            validateHeadset(headset);
            (void)describeHeadset(headset).dump();
            (void)formatAddress(headset.address);
        }
    } catch (const std::invalid_argument&) {
    }
    return 0;
}
