#pragma once
// The HTTPS settings a test points ostrelle-test's SDK at, from the environment: OSTRELLE_TEST_CA_FILE
// names a PEM file of certificate authorities trusted as well as the system's, and
// OSTRELLE_FIRMWARE_MANIFEST_URL, when set (even empty), replaces the build's firmware manifest address.
// The ostrelle executable never reads either.

namespace ostrelle::shell {

void applyNetworkOverridesFromEnvironment();

}  // namespace ostrelle::shell
