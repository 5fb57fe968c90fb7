// The manifest updater against a loopback HTTPS server: which offered versions are newer, what every
// failure says, and when an updater can be obtained at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "release_server_fixture.hpp"
#include "updates/manifest_updater.hpp"

namespace ostrelle::shell::testing {
namespace {

using Kind = UpdateCheckOutcome::Kind;
using ostrelle_test::httpReply;

class ManifestUpdaterTest : public ReleaseServerTest {};

// The rows are laid out around a running version of 1.1.3, so a change of the configured version
// calls for new rows.
TEST_F(ManifestUpdaterTest, OffersOnlyAReleaseNewerThanTheRunningOne) {
    struct Case {
        const char* offered;
        Kind kind;
    };
    const std::vector<Case> cases = {
        {"1.2.0", Kind::NewerRelease},
        {"1.1.4", Kind::NewerRelease},
        {"1.1.10", Kind::NewerRelease},  // not a text comparison
        {"1.10.0", Kind::NewerRelease},
        {"2.0.0-alpha", Kind::NewerRelease},
        {"1.1.4-rc.1+linux.7", Kind::NewerRelease},
        {"1.1.3", Kind::NoNewerRelease},
        {"1.1.3+rebuilt", Kind::NoNewerRelease},
        {"1.1.3-rc.2", Kind::NoNewerRelease},  // a pre-release of the running version comes before it
        {"1.1.2", Kind::NoNewerRelease},
        {"0.99.99", Kind::NoNewerRelease},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.offered);
        // A new server for each row, so the request count below starts from zero and covers this
        // row's check alone.
        const auto server = publishManifest(manifestOffering(row.offered));
        ManifestUpdater updater(endpointOf(*server), kAppConfig.identity.version);

        const UpdateCheckOutcome outcome = updater.check();

        EXPECT_EQ(outcome.kind, row.kind) << outcome.text;
        // The offered version comes back as published, build metadata included; when nothing is
        // newer the text is empty.
        EXPECT_EQ(outcome.text, row.kind == Kind::NewerRelease ? row.offered : "");
        // ASSERT rather than EXPECT: the next line indexes the first request, which must exist.
        ASSERT_EQ(server->requests().size(), 1u);
        EXPECT_EQ(server->requests()[0].target, kReleaseManifestPath);
    }
}

TEST_F(ManifestUpdaterTest, EachCheckFetchesTheManifestAnew) {
    const std::vector<std::string> published = {"1.1.3", "1.2.0"};
    // The handler uses the counter and the list by reference, so both are declared before the
    // server and outlive it. Being atomic, the count holds even if requests are answered on
    // another thread.
    std::atomic<std::size_t> answered{0};
    const auto server = trusted_.serve([&](const ostrelle_test::SeenRequest&) {
        // The first request takes index 0 (1.1.3), the second index 1 (1.2.0); min keeps further
        // requests on the last entry instead of running past the list.
        return httpReply(200, "OK", manifestOffering(published[std::min(answered++, published.size() - 1)]));
    });
    ManifestUpdater updater(endpointOf(*server), kAppConfig.identity.version);

    // One updater makes both checks, so a manifest kept from the first would show as
    // NoNewerRelease in the second.
    EXPECT_EQ(updater.check().kind, Kind::NoNewerRelease);
    const UpdateCheckOutcome outcome = updater.check();
    EXPECT_EQ(outcome.kind, Kind::NewerRelease);
    EXPECT_EQ(outcome.text, "1.2.0");
    EXPECT_EQ(server->requests().size(), 2u);
}

TEST_F(ManifestUpdaterTest, FailuresSayWhatWentWrong) {
    struct Case {
        const char* name;
        ostrelle_test::ScriptedReply reply;
        std::string failure;  // after "Failed to fetch the release manifest from <endpoint>: ", or whole
        bool afterFetchPrefix;
    };
    // Each reply fails at a different point. The 404 carries a valid manifest offering 9.0.0, so
    // only its status can cause the failure. The oversized body is 2097152 bytes, twice the limit
    // its message names. The last two arrive with status 200 and fail in reading, which is why
    // they lack the fetch prefix.
    const std::vector<Case> cases = {
        {"not found", httpReply(404, "Not Found", manifestOffering("9.0.0")), "HTTP status 404", true},
        {"server error", httpReply(503, "Service Unavailable", ""), "HTTP status 503", true},
        {"redirect to plain HTTP", httpReply(302, "Found", "", "Location: http://127.0.0.1:1/latest.json\r\n"),
         curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL), true},
        {"too large", httpReply(200, "OK", std::string(2 * 1024 * 1024, ' ')),
         "Response body larger than 1048576 bytes", true},
        {"not JSON", httpReply(200, "OK", "<html>maintenance</html>"), "Invalid release manifest: not JSON: ", false},
        {"unreadable version", httpReply(200, "OK", manifestOffering("1.2")),
         "Invalid release manifest: \"version\": \"1.2\" is not a semantic version: expected MAJOR.MINOR.PATCH", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto server = publish(row.reply);
        ManifestUpdater updater(endpointOf(*server), kAppConfig.identity.version);

        const UpdateCheckOutcome outcome = updater.check();

        EXPECT_EQ(outcome.kind, Kind::Failed);
        // The endpoint differs from server to server, so the prefix is put together here and not
        // in the table.
        const std::string expected = row.afterFetchPrefix ? "Failed to fetch the release manifest from " +
                                                                endpointOf(*server) + ": " + row.failure
                                                          : row.failure;
        // Only the start is compared, because the "not JSON" message goes on with further detail
        // after the colon.
        EXPECT_TRUE(outcome.text.starts_with(expected)) << outcome.text;
    }
}

TEST_F(ManifestUpdaterTest, UnreachableOrUntrustedServersFailTheCheck) {
    ManifestUpdater unreachable(kUnreachableEndpoint, kAppConfig.identity.version);
    UpdateCheckOutcome outcome = unreachable.check();
    EXPECT_EQ(outcome.kind, Kind::Failed);
    // Compared whole: a refused connection has one fixed libcurl text, and no server's reply adds
    // to it.
    EXPECT_EQ(outcome.text, "Failed to fetch the release manifest from " + kUnreachableEndpoint + ": " +
                                curl_easy_strerror(CURLE_COULDNT_CONNECT));

    // This server would answer with a valid manifest offering 9.0.0, so the check would report a
    // newer release if its self-signed certificate were accepted.
    ostrelle_test::LoopbackServer impostor(
        ostrelle_test::TestCertificateAuthority::selfSigned("IP:127.0.0.1"),
        [](const ostrelle_test::SeenRequest&) { return httpReply(200, "OK", manifestOffering("9.0.0")); });
    ManifestUpdater untrusting(endpointOf(impostor), kAppConfig.identity.version);
    outcome = untrusting.check();
    EXPECT_EQ(outcome.kind, Kind::Failed);
    // The exact TLS error text is left open; the prefix is enough to show that the transfer
    // failed, not the reading of a manifest.
    EXPECT_TRUE(outcome.text.starts_with("Failed to fetch the release manifest from ")) << outcome.text;
    // No request arrived, so the check stopped before sending its GET.
    EXPECT_TRUE(impostor.requests().empty());

    // A plain-HTTP endpoint is refused before anything is sent, even where a server answers.
    const auto server = publishManifest(manifestOffering("9.0.0"));
    // Swaps the five characters "https" for "http" and leaves the rest, so the address still leads
    // to the listening server.
    std::string plain = endpointOf(*server);
    plain.replace(0, std::string("https").size(), "http");
    ManifestUpdater overHttp(plain, kAppConfig.identity.version);
    outcome = overHttp.check();
    EXPECT_EQ(outcome.kind, Kind::Failed);
    EXPECT_EQ(outcome.text, "Failed to fetch the release manifest from " + plain + ": " +
                                curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
    // Counts connections and not requests: the scheme is refused before a connection is even
    // opened.
    EXPECT_EQ(server->connectionsAccepted(), 0u);
}

TEST_F(ManifestUpdaterTest, AnUpdaterIsObtainedOnlyWhereTheBuildOrTheTestNamesAnEndpoint) {
    // With an endpoint built in, the expectations of nullptr below would not hold, so the test
    // stops here.
    ASSERT_TRUE(kAppConfig.updates.endpoint.empty()) << "tests are built without an update server";
    EXPECT_EQ(obtainUpdater(manifestUpdaterSource(kAppConfig.updates, updateServerFromEnvironment(kAppConfig.updates))),
              nullptr)
        << "nothing configured";

    // An empty value counts the same as none: no updater, rather than one whose checks all fail.
    pointUpdatesAt("");
    EXPECT_EQ(obtainUpdater(manifestUpdaterSource(kAppConfig.updates, updateServerFromEnvironment(kAppConfig.updates))),
              nullptr)
        << "set but empty";

    const auto server = publishManifest(manifestOffering("1.2.0"));
    pointUpdatesAt(endpointOf(*server));
    const UpdaterSource source =
        manifestUpdaterSource(kAppConfig.updates, updateServerFromEnvironment(kAppConfig.updates));
    unsetenv("OSTRELLE_UPDATE_ENDPOINT");  // read when the source is made, not when it is asked
    // The variable is gone by now, so the endpoint can come only from what the source kept.
    const std::unique_ptr<Updater> updater = obtainUpdater(source);
    // Stops the test before a null updater would be dereferenced.
    ASSERT_NE(updater, nullptr);
    const UpdateCheckOutcome outcome = updater->check();
    EXPECT_EQ(outcome.kind, Kind::NewerRelease);
    EXPECT_EQ(outcome.text, "1.2.0");
    // Obtaining the updater sends nothing; the one request belongs to check().
    EXPECT_EQ(server->requests().size(), 1u);
}

}  // namespace
}  // namespace ostrelle::shell::testing
