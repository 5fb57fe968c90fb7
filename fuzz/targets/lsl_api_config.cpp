// The LSL settings file (LSLAPICFG) as the outlet reads it: the INI text parsed into its settings, and
// what the outlet derives from them (the addresses its responder listens on, the multicast TTL, whether
// it stays on this machine). A configuration that says loopback only must keep every address on it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "api_config.hpp"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ostrelle::lsl;
    const ApiConfig config = parseApiConfig(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto addresses = config.ipv4ResolveAddresses();
    (void)config.multicastTtl();
    if (config.loopbackOnly()) {
        bool onLoopback = !config.ipv6;
        for (const auto& address : addresses) onLoopback = onLoopback && address == "127.0.0.1";
        if (!onLoopback) {
            std::fprintf(stderr, "ostrelle fuzz: invariant broken: a loopback-only configuration leaves the machine\n");
            std::abort();
        }
    }
    return 0;
}
