// ostrelle-test: the app as ostrelle runs it, with the extensions the end-to-end tests and the start-up
// benchmark drive (test_extensions.hpp) and the HTTPS settings of network_overrides.hpp. Built only
// where tests are configured; never shipped.
#include "startup/app_main.hpp"
#include "testing/network_overrides.hpp"
#include "testing/test_extensions.hpp"

int main(int argc, char** argv) {
    ostrelle::shell::applyNetworkOverridesFromEnvironment();
    return ostrelle::shell::runMain(argc, argv, ostrelle::shell::testExtensions());
}
