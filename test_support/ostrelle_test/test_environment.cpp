// Set before any test runs, in every test program: LSL outlets read this configuration, which keeps
// them on loopback; local time texts start from a known zone, and the SDK reaches simulated headsets,
// unless the test run names others.
#include <cstdlib>
#include <ctime>

namespace {

const bool kTestEnvironmentSet = [] {
    setenv("LSLAPICFG", OSTRELLE_LSL_TEST_CONFIG, 1);
    setenv("TZ", "UTC", 0);
    setenv("OSTRELLE_BLUETOOTH", "sim", 0);
    tzset();
    return true;
}();

}  // namespace
