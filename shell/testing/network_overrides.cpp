/*
 * Hands two environment settings to the transport code; the test main calls this before it starts
 * the app.
 */
#include "testing/network_overrides.hpp"

#include <cstdlib>
#include <string>

#include "transport/firmware_check.hpp"
#include "transport/https_client.hpp"

namespace ostrelle::shell {

void applyNetworkOverridesFromEnvironment() {
    // An empty path counts as unset, whereas an empty manifest address below is still passed on.
    if (const char* caFile = std::getenv("OSTRELLE_TEST_CA_FILE"); caFile && *caFile) {
        trustExtraCertificateAuthorities(caFile);
    }
    if (const char* base = std::getenv("OSTRELLE_FIRMWARE_MANIFEST_URL")) {
        overrideFirmwareManifestBase(std::string(base));
    }
}

}  // namespace ostrelle::shell
