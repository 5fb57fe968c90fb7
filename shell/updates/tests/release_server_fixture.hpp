#pragma once
// An update server on 127.0.0.1 for the update-check tests: a test certificate authority the HTTPS
// client trusts, a server that publishes a manifest at the release-manifest path (and answers 404
// elsewhere), and the endpoint the updater takes from OSTRELLE_UPDATE_ENDPOINT (read as ostrelle-test
// reads it, updateServerFromEnvironment), unset afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app_config/app_config.hpp"
#include "ostrelle_test/loopback_https_server.hpp"
#include "ostrelle_test/trusted_test_authority.hpp"
#include "testing/update_server_override.hpp"

namespace ostrelle::shell::testing {

// Nothing listens on port 1 of the loopback address.
inline const std::string kUnreachableEndpoint = "https://127.0.0.1:1" + std::string(kReleaseManifestPath);

// A manifest that offers version for this platform and one other.
inline std::string manifestOffering(const std::string& version) {
    return nlohmann::json{{"version", version},
                          {"notes", "Release notes"},
                          {"pub_date", "2025-01-31T12:00:00Z"},
                          {"platforms",
                           {{"linux-x86_64", {{"url", "https://127.0.0.1:1/ostrelle"}, {"signature", "c2ln"}}},
                            {"windows-x86_64", {{"url", "https://127.0.0.1:1/ostrelle.msi"}, {"signature", "c2ln"}}}}}}
        .dump();
}

class ReleaseServerTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("OSTRELLE_UPDATE_ENDPOINT"); }

    // A server that answers the manifest path with the reply.
    std::unique_ptr<ostrelle_test::LoopbackServer> publish(ostrelle_test::ScriptedReply reply) const {
        return trusted_.serve([reply](const ostrelle_test::SeenRequest& request) {
            if (request.target != kReleaseManifestPath) return ostrelle_test::httpReply(404, "Not Found", "");
            return reply;
        });
    }
    std::unique_ptr<ostrelle_test::LoopbackServer> publishManifest(const std::string& manifest) const {
        return publish(ostrelle_test::httpReply(200, "OK", manifest));
    }

    static std::string endpointOf(const ostrelle_test::LoopbackServer& server) {
        return server.url(std::string(kReleaseManifestPath));
    }
    static void pointUpdatesAt(const std::string& endpoint) { setenv("OSTRELLE_UPDATE_ENDPOINT", endpoint.c_str(), 1); }

    ostrelle_test::TrustedTestAuthority trusted_;
};

}  // namespace ostrelle::shell::testing
