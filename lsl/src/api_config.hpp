#pragma once
// Settings of the LSL outlet, read from the INI file that liblsl's configuration rules name.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle::lsl {

struct ApiConfig {
    std::uint16_t multicastPort = 16571;
    std::uint16_t basePort = 16572;
    std::uint16_t portRange = 32;
    bool allowRandomPorts = true;
    bool ipv6 = true;  // ports.IPv6 other than "disable"
    std::string resolveScope = "site";
    std::string listenAddress;  // multicast.ListenAddress; empty = any
    std::vector<std::string> addressesOverride;
    std::optional<int> ttlOverride;
    std::string sessionId = "default";
    // Bounds of the TCP service against peers that stall or crowd it; not read from the file.
    std::chrono::milliseconds requestTimeout{5000};  // a request not complete by then is closed
    std::size_t maxConnections = 64;                 // beyond this, new connections are closed at once

    // IPv4 addresses the discovery responder listens on for this scope (127.0.0.1, broadcast, groups).
    std::vector<std::string> ipv4ResolveAddresses() const;
    // Multicast TTL of the scope.
    int multicastTtl() const;
    // True when nothing may leave this machine: IPv6 off and every resolve address is 127.0.0.1.
    bool loopbackOnly() const;
};

// Parses the text of a configuration file; unknown sections, keys and malformed values are ignored.
ApiConfig parseApiConfig(std::string_view text);

// The configuration of this process, read once from the first file found: $LSLAPICFG,
// ./lsl_api.cfg, ~/lsl_api/lsl_api.cfg, /etc/lsl_api/lsl_api.cfg; defaults when none is.
const ApiConfig& processApiConfig();

}  // namespace ostrelle::lsl
