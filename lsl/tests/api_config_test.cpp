/*
 * Feeds configuration text to parseApiConfig and checks the values that come out: the defaults,
 * the way scope, overrides and the IPv6 switch combine, and the handling of malformed or misplaced
 * entries. The last test takes the process-wide configuration instead, so it depends on the
 * environment the tests run in.
 */
#include <gtest/gtest.h>

#include "api_config.hpp"

namespace ostrelle::lsl {
namespace {

// Empty text sets nothing, so each value checked here is a default.
TEST(ApiConfig, DefaultsAreSiteScopeWithTheStandardPorts) {
    const ApiConfig config = parseApiConfig("");
    EXPECT_EQ(config.multicastPort, 16571);
    EXPECT_EQ(config.basePort, 16572);
    EXPECT_EQ(config.portRange, 32);
    EXPECT_TRUE(config.allowRandomPorts);
    EXPECT_EQ(config.sessionId, "default");
    EXPECT_EQ(config.multicastTtl(), 24);
    EXPECT_FALSE(config.loopbackOnly());
    EXPECT_EQ(config.ipv4ResolveAddresses(), (std::vector<std::string>{"127.0.0.1", "255.255.255.255", "224.0.0.1",
                                                                       "224.0.0.183", "239.255.172.215"}));
}

// The label becomes the last part of the test's name, so it must be unique and hold only letters,
// digits or underscores. PrintTo makes a failure show the label instead of the struct's raw bytes.
struct ScopeCase {
    const char* label;
    const char* text;
    bool loopbackOnly;
    std::vector<std::string> addresses;
    int ttl;
    friend void PrintTo(const ScopeCase& c, std::ostream* out) { *out << c.label; }
};

class ApiConfigScope : public ::testing::TestWithParam<ScopeCase> {};

TEST_P(ApiConfigScope, GivesAddressesTtlAndLoopbackDecision) {
    const ApiConfig config = parseApiConfig(GetParam().text);
    EXPECT_EQ(config.loopbackOnly(), GetParam().loopbackOnly);
    EXPECT_EQ(config.ipv4ResolveAddresses(), GetParam().addresses);
    EXPECT_EQ(config.multicastTtl(), GetParam().ttl);
}

// The address list grows with the scope: machine gives loopback alone with TTL 0, link adds
// broadcast and two groups with TTL 1, and the default adds a fifth address with TTL 24.
// loopbackOnly is true only where IPv6 is disabled and the addresses are just 127.0.0.1. An
// address override leaves the TTL alone: OverrideWithGroups keeps 24, and its FF02:1 entry is left
// out of the IPv4 list.
INSTANTIATE_TEST_SUITE_P(
    Cases, ApiConfigScope,
    ::testing::Values(
        ScopeCase{"MachineWithoutIpv6",
                  "[ports]\nIPv6 = disable\n[multicast]\nResolveScope = machine\n",
                  true,
                  {"127.0.0.1"},
                  0},
        // IPv6 still on: the outlet may not stay on IPv4 loopback.
        ScopeCase{"MachineWithIpv6", "[multicast]\nResolveScope = machine\n", false, {"127.0.0.1"}, 0},
        ScopeCase{"Link",
                  "[multicast]\nResolveScope = link\n",
                  false,
                  {"127.0.0.1", "255.255.255.255", "224.0.0.1", "224.0.0.183"},
                  1},
        ScopeCase{"OverrideLoopback",
                  "[ports]\nIPv6 = disable\n[multicast]\nAddressesOverride = {127.0.0.1}\nTTLOverride = 0\n",
                  true,
                  {"127.0.0.1"},
                  0},
        // A list without braces is not a list.
        ScopeCase{"OverrideWithoutBraces",
                  "[ports]\nIPv6 = disable\n[multicast]\nAddressesOverride = 127.0.0.1\nResolveScope = machine\n",
                  true,
                  {"127.0.0.1"},
                  0},
        ScopeCase{"OverrideWithGroups",
                  "[ports]\nIPv6 = disable\n[multicast]\nAddressesOverride = {127.0.0.1, 239.1.2.3, FF02:1}\n",
                  false,
                  {"127.0.0.1", "239.1.2.3"},
                  24},
        // Keys are case-sensitive.
        ScopeCase{"KeysAreCaseSensitive",
                  "[multicast]\nresolvescope = machine\n",
                  false,
                  {"127.0.0.1", "255.255.255.255", "224.0.0.1", "224.0.0.183", "239.255.172.215"},
                  24}),
    [](const auto& test) { return std::string(test.param.label); });

// PortRange = x12 is not a number, so the default 32 stays. The text after ';' is cut from the
// BasePort line, and the SessionID under [unknown] does not replace the one under [lab], although
// it comes later.
TEST(ApiConfig, ReadsPortsSessionAndIgnoresCommentsAndMalformedValues) {
    const ApiConfig config = parseApiConfig(
        "; comment\n# another\n[ports]\nMulticastPort = 17000\nBasePort = 17001 ; inline\nPortRange = x12\n"
        "AllowRandomPorts = false\n[lab]\nSessionID = bench-7\n[unknown]\nSessionID = other\n");
    EXPECT_EQ(config.multicastPort, 17000);
    EXPECT_EQ(config.basePort, 17001);
    EXPECT_EQ(config.portRange, 32);
    EXPECT_FALSE(config.allowRandomPorts);
    EXPECT_EQ(config.sessionId, "bench-7");
}

// Fails when the run does not pick up the tests' own configuration. The session name expected here
// is also the one that inletFeedRequest sends as Session-Id.
TEST(ApiConfig, ProcessConfigurationComesFromLslapicfg) {
    const ApiConfig& config = processApiConfig();
    EXPECT_TRUE(config.loopbackOnly());
    EXPECT_EQ(config.sessionId, "ostrelle-lsl-tests");
}

}  // namespace
}  // namespace ostrelle::lsl
