// Set before any test runs, in every test program: LSL outlets read this configuration, which keeps
// them on loopback, and local time texts start from a known zone unless the test run names one.
#include <cstdlib>
#include <ctime>

namespace {

const bool kTestEnvironmentSet = [] {
    setenv("LSLAPICFG", OSTRELLE_LSL_TEST_CONFIG, 1);
    setenv("TZ", "UTC", 0);
    tzset();
    return true;
}();

}  // namespace
