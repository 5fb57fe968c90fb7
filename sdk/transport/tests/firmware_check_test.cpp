// The firmware check: version texts of the manifest and of the headset, the manifest fetch against a
// loopback HTTPS server with a certificate authority made at test time (good answers, refused peers,
// time-outs, redirects, oversized bodies, no address), and Listener::checkFirmwareVersion with a
// scripted headset answer.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/loopback_https_server.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "ostrelle_test/trusted_test_authority.hpp"
#include "protocols/protocol_strova.hpp"
#include "records/connection.hpp"
#include "records/connection_table.hpp"
#include "transport/command_bytes.hpp"
#include "transport/firmware_check.hpp"
#include "transport/https_client.hpp"
#include "transport/listener.hpp"

namespace ostrelle::test {
namespace {

using Bytes = std::vector<std::uint8_t>;
using ostrelle_test::httpReply;
using ostrelle_test::LoopbackServer;
using ostrelle_test::RecordedCallbacks;
using ostrelle_test::ScriptedReply;
using ostrelle_test::SeenRequest;
using ostrelle_test::TestCertificate;
using ostrelle_test::TestCertificateAuthority;

// The base path the tests use, /bucket/, followed by the object path that the fetch appends to it.
constexpr const char* kManifestTarget = "/bucket/ZT/Strova_Tessel/strova_tessel.ostrelle.json";

// Finds the first captured line whose whole message equals the text. A missing message gives
// std::nullopt, so comparing the result with a level fails both for a wrong level and for a line
// that was never logged.
std::optional<LogLevel> levelOf(const ostrelle_test::LogCapture& log, const std::string& message) {
    for (const auto& line : log.lines()) {
        if (line.message == message) return line.level;
    }
    return std::nullopt;
}

// ---- version texts -------------------------------------------------------------------------

TEST(FirmwareVersionText, LatestVersionFromManifest) {
    struct Case {
        const char* name;
        std::string manifest;
        std::string latest;
    };
    // The rows describe a literal text search, not JSON parsing: the key, its colon and exactly
    // one blank must precede the quotation mark, so valid JSON without that blank yields nothing.
    // The value runs to the next quotation mark or, if there is none, to the end of the text.
    const std::vector<Case> cases = {
        {"one blank after the colon", R"({"model":"tessel","version": "2.4.1","size":1})", "2.4.1"},
        {"no blank after the colon", R"({"version":"2.4.1"})", ""},
        {"two blanks after the colon", R"({"version":  "2.4.1"})", ""},
        {"first occurrence counts", R"({"version": "2.4.1","previous":{"version": "2.3.9"}})", "2.4.1"},
        {"no closing quotation mark", R"({"version": "2.4.1)", "2.4.1"},
        {"empty value", R"({"version": ""})", ""},
        {"key absent", R"({"release":"2.4.1"})", ""},
        {"empty manifest", "", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(latestVersionFromManifest(row.manifest), row.latest);
    }
}

TEST(FirmwareVersionText, ExtractFirmwareVersion) {
    auto& log = ostrelle_test::installLogCapture();
    struct Case {
        const char* name;
        Bytes answer;
        std::string version;
        bool tooShort;
    };
    // The version text starts at offset 8, so an answer needs at least nine bytes. From there on,
    // bytes 0x20 to 0x7E are kept and others are dropped wherever they stand: F1 '1' 1F '.' 7F '4'
    // '.' '2' 0A reads as "1.4.2". The rows with 0x1F, 0x7F, space and tilde mark both edges of
    // that range.
    const std::vector<Case> cases = {
        {"eight bytes", {0xFF, 0x03, 0x00, 0x06, 0x00, 0x1D, 0x00, 0x05}, "", true},
        {"no bytes", {}, "", true},
        {"zero byte skipped, not an end",
         {0xFF, 0x03, 0x00, 0x06, 0x00, 0x1D, 0x00, 0x05, '1', '.', '2', 0x00, '.', '3'},
         "1.2.3",
         false},
        {"status byte and controls skipped",
         {0xFF, 0x03, 0x00, 0x06, 0x00, 0x1D, 0x00, 0x05, 0xF1, '1', 0x1F, '.', 0x7F, '4', '.', '2', 0x0A},
         "1.4.2",
         false},
        {"printable bytes before offset 8 ignored",
         {'9', '.', '9', '.', '9', ' ', '~', 'x', '1', '.', '4'},
         "1.4",
         false},
        {"space and tilde are printable", {0, 0, 0, 0, 0, 0, 0, 0, ' ', '~'}, " ~", false},
        {"only unprintable bytes", {0, 0, 0, 0, 0, 0, 0, 0, 0xF1, 0x00}, "", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The capture is shared by the rows; without clearing it, the message of the first two
        // rows would still be found in the later ones.
        log.clear();
        EXPECT_EQ(extractFirmwareVersion(row.answer), row.version);
        // An empty version has two causes. Only the answer that ends before offset 8 has text to
        // offer logs this line; a long enough answer of unprintable bytes comes back empty without
        // it.
        EXPECT_EQ(log.contains("Response too short to contain version string"), row.tooShort);
    }
}

TEST(FirmwareVersionText, SplitVersion) {
    struct Case {
        std::string text;
        std::vector<std::int32_t> parts;
    };
    // Each part is the integer at its start: a leading blank or sign is accepted, and text after
    // the digits is ignored, so "2rc" is 2. A part without a number, or with one outside 32 bits,
    // becomes 0 and the parts after it are still read. A final dot adds no part, while two dots in
    // a row add a 0 between them.
    const std::vector<Case> cases = {
        {"", {}},
        {"1.2.3", {1, 2, 3}},
        {"1.2.", {1, 2}},
        {"1..2", {1, 0, 2}},
        {".", {0}},
        {"1.2.rc1", {1, 2, 0}},
        {"2rc.7x", {2, 7}},
        {" 7.+3.-1", {7, 3, -1}},
        {"2147483647.-2147483648", {INT_MAX, INT_MIN}},
        {"2147483648.1", {0, 1}},
        {"99999999999999999999.5", {0, 5}},
        {"-.+", {0, 0}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE("\"" + row.text + "\"");
        EXPECT_EQ(splitVersion(row.text), row.parts);
    }
}

TEST(FirmwareVersionText, CompareVersions) {
    struct Case {
        const char* a;
        const char* b;
        int expected;
    };
    // Parts compare as numbers, so 1.10 is above 1.9, and the shorter version is filled up with
    // zeros, so 1.2 equals 1.2.0. A part that does not read as a number also counts as 0, which
    // makes 1.2.rc1 equal to 1.2.0.
    const std::vector<Case> cases = {
        {"1.10", "1.9", 1},          {"1.2", "1.2.0", 0}, {"2", "2.0.1", -1},  {"1.2.rc1", "1.2.0", 0},
        {"1.4.2", "1.4.2", 0},       {"1.4.2", "", 1},    {"", "", 0},         {"0.0", "", 0},
        {"1.99999999999", "1.0", 0},  // a part out of range reads as 0
        {"1..3", "1.0.3", 0},        {"1.2.", "1.2", 0},  {"1.-1", "1.0", -1}, {"2.0", "10.0", -1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
        EXPECT_EQ(compareVersions(row.a, row.b), row.expected);
        // Swapping the arguments must flip the sign, so a pair needs to stand in the table in one
        // order only.
        EXPECT_EQ(compareVersions(row.b, row.a), -row.expected);
    }
}

// ---- process-wide client -------------------------------------------------------------------

TEST(FirmwareHttpClient, OneClientForEveryThreadWithItsBounds) {
    // One slot per thread, allocated before the threads start: they write to different elements
    // and the vector never moves, so no lock is needed.
    std::vector<const HttpClient*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        // The index is captured by value because the loop goes on changing i while the thread
        // runs.
        threads.emplace_back([&seen, i] { seen[i] = &ensureCurlGlobalInit(); });
    }
    // Joining comes before the slots are read; it guarantees that the threads' writes are complete
    // and visible here.
    for (auto& thread : threads) thread.join();
    for (const HttpClient* client : seen) EXPECT_EQ(client, &ensureCurlGlobalInit());
    EXPECT_EQ(ensureCurlGlobalInit().timeout, std::chrono::seconds(5));
    EXPECT_EQ(ensureCurlGlobalInit().maxBodyBytes, 1024u * 1024u);
}

// ---- manifest fetch against loopback servers -----------------------------------------------

// A test CA that the SDK trusts, and the manifest address pointed at a test server; both restored
// afterwards.
class FirmwareFetchTest : public ::testing::Test {
protected:
    // The log capture and the recorded callbacks are shared by the whole process, so whatever an
    // earlier test left in them is dropped here.
    void SetUp() override {
        log_ = &ostrelle_test::installLogCapture();
        log_->clear();
        RecordedCallbacks::instance().clear();
    }
    // std::nullopt lifts the override; passing a string would set another base address instead.
    void TearDown() override { overrideFirmwareManifestBase(std::nullopt); }

    static void pointManifestAt(const std::string& base) { overrideFirmwareManifestBase(base); }

    // A good server: answers every request with the same reply.
    std::unique_ptr<LoopbackServer> serve(ScriptedReply reply) {
        // The handler keeps its own copy of the reply, since it is called long after the parameter
        // of serve is gone.
        return trusted_.serve([reply](const SeenRequest&) { return reply; });
    }

    // Keeps the time-out test short: a silent server costs 400 ms per case instead of the five
    // seconds of the process-wide client.
    static HttpClient quickClient() {
        HttpClient client;
        client.timeout = std::chrono::milliseconds(400);
        return client;
    }

    // Must stay declared before authority_, which is a reference taken from it: members are
    // initialised in the order of their declaration.
    ostrelle_test::TrustedTestAuthority trusted_;
    const TestCertificateAuthority& authority_ = trusted_.authority();
    ostrelle_test::LogCapture* log_ = nullptr;
};

TEST_F(FirmwareFetchTest, GoodManifestIsFetchedFromTheObjectPathBelowTheBucket) {
    const std::string manifest = R"({"name":"Strova Tessel","version": "2.4.1","url":"fw.bin"})";
    auto server = serve(httpReply(200, "OK", manifest));
    pointManifestAt(server->url("/bucket/"));

    const std::string body = fetchFirmwareInfo();

    EXPECT_EQ(body, manifest);
    EXPECT_EQ(latestVersionFromManifest(body), "2.4.1");
    ASSERT_EQ(server->requests().size(), 1u);
    // The base ended in /bucket/, so this shows that the object path was appended to the base path
    // and did not replace it.
    EXPECT_EQ(server->requests()[0].target, kManifestTarget);
    EXPECT_EQ(levelOf(*log_, "HTTP Response Status: 200"), LogLevel::DEBUG);
    EXPECT_EQ(levelOf(*log_, "Firmware info fetched successfully from S3!"), LogLevel::DEBUG);
    EXPECT_EQ(levelOf(*log_, "Firmware info received"), LogLevel::TRACE);
}

TEST_F(FirmwareFetchTest, BucketAddressJoinsTheObjectPathWithOneSlash) {
    // Zero, one and two trailing slashes must all give the same address. Only the text is built
    // here; nothing connects to port 1.
    for (const char* base :
         {"https://127.0.0.1:1/bucket", "https://127.0.0.1:1/bucket/", "https://127.0.0.1:1/bucket//"}) {
        SCOPED_TRACE(base);
        pointManifestAt(base);
        EXPECT_EQ(firmwareManifestUrl(), std::string("https://127.0.0.1:1") + kManifestTarget);
    }
}

TEST_F(FirmwareFetchTest, NoAddressConfiguredMakesNoRequest) {
    pointManifestAt("");

    EXPECT_EQ(firmwareManifestUrl(), "");
    EXPECT_EQ(fetchFirmwareInfo(), "");
    // A failed fetch returns an empty body as well, so this log line is what tells a skipped fetch
    // from a failed one.
    EXPECT_TRUE(log_->contains("Firmware manifest address not configured; skipping the manifest fetch"));
    EXPECT_FALSE(log_->contains("Firmware info fetched successfully from S3!"));
}

TEST_F(FirmwareFetchTest, NotFoundIsAnAnswerAndItsBodyIsSearched) {
    auto server = serve(httpReply(404, "Not Found", R"({"error": "gone","version": "9.0.0"})"));
    pointManifestAt(server->url("/bucket/"));

    // Asked directly first, because fetchFirmwareInfo hands back only the body and hides the
    // status and the error text.
    const HttpResponse response = httpGet(ensureCurlGlobalInit(), server->url(kManifestTarget));
    // Status 404 with no error means that the server answered. A transfer that fails has status 0
    // and an error text instead.
    EXPECT_EQ(response.statusCode, 404);
    EXPECT_EQ(response.error, "");

    log_->clear();
    // The status does not decide whether the body is used: the text of the 404 reply reaches the
    // version search, which finds 9.0.0 in it.
    EXPECT_EQ(latestVersionFromManifest(fetchFirmwareInfo()), "9.0.0");
    EXPECT_TRUE(log_->contains("HTTP Response Status: 404"));
    EXPECT_TRUE(log_->contains("Firmware info fetched successfully from S3!"));
}

TEST_F(FirmwareFetchTest, UntrustedPeersAreRefusedBeforeAnyRequest) {
    struct Case {
        const char* name;
        TestCertificate certificate;
    };
    // Each certificate fails for one reason. The self-signed one names the right address but no
    // authority vouches for it, the second comes from the trusted authority but names another
    // host, and the third names the right address but its authority is not trusted.
    const std::vector<Case> cases = {
        {"self-signed", TestCertificateAuthority::selfSigned("IP:127.0.0.1")},
        {"trusted CA, other host", authority_.issue("DNS:manifest.example.invalid")},
        {"other CA", TestCertificateAuthority().issue("IP:127.0.0.1")},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(row.certificate, [](const SeenRequest&) { return httpReply(200, "OK", "secret"); });
        pointManifestAt(server.url("/bucket/"));
        log_->clear();

        const HttpResponse response = httpGet(ensureCurlGlobalInit(), server.url(kManifestTarget));
        EXPECT_EQ(response.statusCode, 0);
        EXPECT_EQ(response.body, "");
        EXPECT_NE(response.error, "");
        EXPECT_EQ(fetchFirmwareInfo(), "");
        // fetchFirmwareInfo does not throw on a refused peer; it logs status 0 and returns an
        // empty body.
        EXPECT_TRUE(log_->contains("HTTP Response Status: 0"));
        EXPECT_GE(server.connectionsAccepted(), 1u);
        // The TCP connection is accepted, but the client gives up during the TLS handshake, so
        // neither the request path nor the reply ever crosses the connection.
        EXPECT_TRUE(server.requests().empty());
    }
}

TEST_F(FirmwareFetchTest, SilentServerTimesOut) {
    struct Case {
        const char* name;
        LoopbackServer::Behaviour behaviour;
    };
    // The two rows stall at different stages: the first server never answers the handshake, the
    // second completes it and then leaves the request without a reply. The client's time limit has
    // to cover both.
    for (const Case& row : {Case{"no TLS handshake", LoopbackServer::Behaviour::SilentAccept},
                            Case{"no answer to the request", LoopbackServer::Behaviour::Answer}}) {
        SCOPED_TRACE(row.name);
        LoopbackServer server(
            authority_.issue("IP:127.0.0.1"),
            [](const SeenRequest&) {
                // No bytes are sent and the connection stays open. If it were closed, the client
                // would see an early end rather than a time-out.
                return ScriptedReply{"", true};
            },
            row.behaviour);

        const HttpResponse response = httpGet(quickClient(), server.url(kManifestTarget));
        EXPECT_EQ(response.statusCode, 0);
        EXPECT_EQ(response.body, "");
        // The expected text is taken from libcurl itself, so the check does not depend on the
        // wording of the installed version.
        EXPECT_EQ(response.error, curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
        // Exactly one connection shows that a time-out is not followed by another attempt.
        EXPECT_EQ(server.connectionsAccepted(), 1u);
    }
}

TEST_F(FirmwareFetchTest, PlainHttpIsRefusedWithoutConnecting) {
    // Without a certificate the server speaks plain HTTP. It has a usable manifest ready, so a
    // client that did connect would bring back version 6.6.6.
    LoopbackServer plain(std::nullopt,
                         [](const SeenRequest&) { return httpReply(200, "OK", R"({"version": "6.6.6"})"); });
    pointManifestAt(plain.url("/bucket/"));

    const HttpResponse response = httpGet(ensureCurlGlobalInit(), plain.url(kManifestTarget));
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.error, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
    EXPECT_EQ(fetchFirmwareInfo(), "");
    // The address is refused for its scheme alone, before a socket to the server is opened.
    EXPECT_EQ(plain.connectionsAccepted(), 0u);
}

TEST_F(FirmwareFetchTest, RedirectsAreFollowedOnlyToHttpsAndOnlyFiveTimes) {
    // The target of the forbidden redirect. It is declared before the HTTPS server because that
    // server's handler refers to it, as it does to manifest, and both must outlive the handler.
    LoopbackServer plain(std::nullopt,
                         [](const SeenRequest&) { return httpReply(200, "OK", R"({"version": "6.6.6"})"); });
    const std::string manifest = R"({"version": "2.4.1"})";
    LoopbackServer server(authority_.issue("IP:127.0.0.1"), [&](const SeenRequest& request) {
        // A Location without scheme or host is resolved against the current address, so this
        // redirect stays on HTTPS.
        if (request.target == "/to-https") return httpReply(302, "Found", "", "Location: /moved\r\n");
        if (request.target == "/moved") return httpReply(200, "OK", manifest);
        if (request.target == "/to-http") return httpReply(302, "Found", "", "Location: " + plain.url("/x") + "\r\n");
        return httpReply(302, "Found", "", "Location: /loop\r\n");  // /loop: forever
    });

    HttpResponse response = httpGet(ensureCurlGlobalInit(), server.url("/to-https"));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.body, manifest);

    response = httpGet(ensureCurlGlobalInit(), server.url("/to-http"));
    // The 302 that was received on the way is not reported: once the next hop is refused, the
    // whole request counts as failed, with status 0 and no body.
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.body, "");
    EXPECT_EQ(response.error, curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
    EXPECT_EQ(plain.connectionsAccepted(), 0u);

    // The server has already seen /to-https, /moved and /to-http, so the loop is counted from here
    // and not from zero.
    const std::size_t before = server.requests().size();
    response = httpGet(ensureCurlGlobalInit(), server.url("/loop"));
    EXPECT_EQ(response.statusCode, 0);
    EXPECT_EQ(response.error, curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS));
    EXPECT_EQ(server.requests().size() - before, 6u);  // the request and five redirects
}

TEST_F(FirmwareFetchTest, OversizedBodyIsCutOff) {
    // Equal to maxBodyBytes of the process-wide client; 1024 * 1024 is the 1048576 in the expected
    // error text.
    const std::size_t limit = 1024 * 1024;
    const std::string tooLarge = "Response body larger than 1048576 bytes";
    struct Case {
        const char* name;
        ScriptedReply reply;
        std::int32_t status;
        std::size_t bodySize;
        std::string error;
    };
    // The bound is inclusive: 1048576 bytes pass and one more fails. The last reply carries no
    // Content-Length, so its 3 MiB cannot be rejected in advance and must be caught by counting
    // the bytes as they arrive.
    const std::vector<Case> cases = {
        {"exactly the bound", httpReply(200, "OK", std::string(limit, 'a')), 200, limit, ""},
        {"announced one byte over", httpReply(200, "OK", std::string(limit + 1, 'a')), 0, 0, tooLarge},
        {"unannounced, ends with the connection",
         {"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + std::string(3 * limit, 'a'), false},
         0,
         0,
         tooLarge},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto server = serve(row.reply);
        const HttpResponse response = httpGet(ensureCurlGlobalInit(), server->url(kManifestTarget));
        EXPECT_EQ(response.statusCode, row.status);
        // After an overflow the size is 0, not the bound: the part already received is discarded,
        // so no caller can search a truncated manifest.
        EXPECT_EQ(response.body.size(), row.bodySize);
        EXPECT_EQ(response.error, row.error);
    }
}

// ---- Listener::checkFirmwareVersion ----------------------------------------------------------

// A headset that answers the version query from a script and records what it is sent.
class FirmwareFakeListener : public Listener {
public:
    explicit FirmwareFakeListener(CommandResult answer)
        : Listener(std::make_shared<ProtocolStrova>()), answer_(std::move(answer)) {}

    bool isStreaming() const override { return true; }
    bool closeChannels() override { return true; }
    bool openDataChannel(const std::string&, Connection&, DataCallback) override { return true; }
    bool openCommandChannel(Connection&) override { return true; }
    // Gives the same answer to any command without looking at it, so a test has to check sent to
    // know what was asked.
    CommandResult sendCommand(const std::vector<std::uint8_t>& command) override {
        sent.push_back(command);
        return answer_;
    }

    // Has no lock, unlike a listener that is read during delivery; the tests look at it after
    // checkFirmwareVersion has returned.
    std::vector<Bytes> sent;

private:
    CommandResult answer_;
};

// The answer of a main model to the version query: GAIA header, status byte, version text.
Bytes versionAnswer(const std::string& version) {
    // Eight header bytes, then the status byte 0xF1 at offset 8, where the version text is read
    // from. It is not printable, so extractFirmwareVersion drops it: "1.4.2" makes an answer of 14
    // bytes that reads back as "1.4.2".
    Bytes answer{0xFF, 0x03, 0x00, 0x06, 0x00, 0x1D, 0x00, 0x05, 0xF1};
    for (const char c : version) answer.push_back(static_cast<std::uint8_t>(c));
    return answer;
}

constexpr const char* kDeviceId = "00:1A:7D:DA:71:13";

class FirmwareCheckTest : public FirmwareFetchTest {
protected:
    void SetUp() override {
        FirmwareFetchTest::SetUp();
        // A skip in the base SetUp leaves only that function, so it has to be checked here before
        // a server is started.
        if (IsSkipped()) return;
        // Version 1.4.2 is the latest one for the tests of this fixture, unless they point the
        // manifest elsewhere.
        server_ = serve(httpReply(200, "OK", R"({"model":"Strova Tessel","version": "1.4.2"})"));
        pointManifestAt(server_->url("/bucket/"));
    }
    void TearDown() override {
        // The table belongs to the process, so a record left by a test that stopped early would
        // leak into the next one. This also runs when the test added no record or has already
        // removed it.
        ConnectionTable::instance().extract(kDeviceId);
        FirmwareFetchTest::TearDown();
    }

    // The table takes over the new record, so the reference comes from a lookup afterwards. It
    // must not be used once the record has been extracted.
    static Connection& addRecord(ConnectionType type) {
        ConnectOptions options;
        options.connectionType = type;
        ConnectionTable::instance().insert(
            std::make_unique<Connection>(ConnectionStatus::Connecting, kDeviceId, options));
        return *ConnectionTable::instance().find(kDeviceId);
    }

    std::unique_ptr<LoopbackServer> server_;
};

TEST_F(FirmwareCheckTest, HeadsetVersionIsReportedStoredAndCompared) {
    struct Case {
        const char* name;
        std::string version;
        std::string comparisonLine;
        bool warns;
    };
    const std::vector<Case> cases = {
        {"outdated", "1.4.0", "Firmware is outdated. Current: 1.4.0, Latest: 1.4.2", true},
        {"shorter but older", "1", "Firmware is outdated. Current: 1, Latest: 1.4.2", true},
        {"newer", "1.10",
         "Device firmware is newer than latest public version (probably using a non public release). Current: 1.10, "
         "Latest: 1.4.2",
         false},
        {"equal", "1.4.2", "Firmware version is up to date: 1.4.2", false},
        {"equal with a trailing zero", "1.4.2.0", "Firmware version is up to date: 1.4.2.0", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets a new record and removes it at its end, so a version stored by the
        // previous row cannot satisfy the check.
        Connection& record = addRecord(ConnectionType::Rfcomm);
        FirmwareFakeListener listener(versionAnswer(row.version));
        log_->clear();
        RecordedCallbacks::instance().clear();

        listener.checkFirmwareVersion(kDeviceId);

        // Compares the whole list, so a second query or any other command would fail the test too.
        EXPECT_EQ(listener.sent, std::vector<Bytes>{GET_FIRMWARE_VERSION_COMMAND});
        EXPECT_EQ(record.firmwareVersion(), row.version);
        const auto reports = RecordedCallbacks::instance().callsTo("on_firmware_version_update");
        // Guards the index below. A failed ASSERT_ leaves the whole test, not just this row, and
        // TearDown then removes the record.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].deviceId, kDeviceId);
        EXPECT_EQ(reports[0].text, row.version);
        EXPECT_TRUE(log_->contains(row.comparisonLine)) << row.comparisonLine;
        const auto notifications = RecordedCallbacks::instance().callsTo("on_notification");
        if (row.warns) {
            ASSERT_EQ(notifications.size(), 1u);
            // Parsed rather than compared as text, so the order of the keys and the spacing do not
            // matter. The message names the latest version, not the one on the headset.
            const auto message = nlohmann::json::parse(notifications[0].text);
            EXPECT_EQ(message.at("type"), "warning");
            EXPECT_EQ(message.at("message"), "Firmware version 1.4.2 is available");
        } else {
            EXPECT_TRUE(notifications.empty());
        }
        const auto messages = log_->messages();
        ASSERT_FALSE(messages.empty());
        // The first and last lines frame the check: nothing is logged before the opening line, and
        // the completion line comes after the comparison and the reports.
        EXPECT_EQ(messages.front(), "Checking firmware version...");
        EXPECT_EQ(messages.back(), "Firmware version check completed successfully");
        // The rows share one server, whose list of requests keeps growing, so the newest entry is
        // the one to look at.
        EXPECT_EQ(server_->requests().back().target, kManifestTarget);
        ConnectionTable::instance().extract(kDeviceId);
    }
}

TEST_F(FirmwareCheckTest, UnreachableManifestStillReportsTheHeadsetVersion) {
    // Replaces the address set in SetUp; the fixture's server keeps running but is not asked.
    pointManifestAt("https://127.0.0.1:1/bucket/");  // nothing listens on port 1
    Connection& record = addRecord(ConnectionType::Rfcomm);
    FirmwareFakeListener listener(versionAnswer("1.4.0"));

    listener.checkFirmwareVersion(kDeviceId);

    EXPECT_TRUE(log_->contains("HTTP Response Status: 0"));
    EXPECT_EQ(record.firmwareVersion(), "1.4.0");
    EXPECT_EQ(RecordedCallbacks::instance().callsTo("on_firmware_version_update").size(), 1u);
    // Without a manifest the latest version is empty, which compares like 0. Any real version such
    // as 1.4.0 is therefore newer, the text after "Latest: " stays empty, and no warning is sent.
    EXPECT_TRUE(log_->contains(
        "Device firmware is newer than latest public version (probably using a non public release). Current: 1.4.0, "
        "Latest: "));
    EXPECT_TRUE(RecordedCallbacks::instance().callsTo("on_notification").empty());
    EXPECT_TRUE(log_->contains("Firmware version check completed successfully"));
}

TEST_F(FirmwareCheckTest, NoUsableAnswerEndsTheCheckWithoutAReport) {
    struct Case {
        const char* name;
        CommandResult answer;
        const char* line;
    };
    // The first row has no answer at all. In the other two an answer arrives but gives an empty
    // version, one because only the status byte follows the header, the other because it ends
    // inside the header; both end with the same line.
    const std::vector<Case> cases = {
        {"no answer", std::nullopt, "Failed to get firmware version from device"},
        {"answer without a version", Bytes{0xFF, 0x03, 0x00, 0x06, 0x00, 0x1D, 0x00, 0x05, 0xF1},
         "Could not parse firmware version from device response"},
        {"answer too short", Bytes{0xFF, 0x03, 0x00, 0x06}, "Could not parse firmware version from device response"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        Connection& record = addRecord(ConnectionType::Rfcomm);
        FirmwareFakeListener listener(row.answer);
        log_->clear();
        RecordedCallbacks::instance().clear();

        listener.checkFirmwareVersion(kDeviceId);

        EXPECT_EQ(listener.sent.size(), 1u);
        EXPECT_TRUE(log_->contains(row.line)) << row.line;
        EXPECT_EQ(record.firmwareVersion(), "");
        // Looks at all recorded callbacks, so neither a version report nor a notification may have
        // gone out.
        EXPECT_TRUE(RecordedCallbacks::instance().calls().empty());
        EXPECT_FALSE(log_->contains("Firmware version check completed successfully"));
        ConnectionTable::instance().extract(kDeviceId);
    }
}

TEST_F(FirmwareCheckTest, BleConnectionSkipsTheQueryAfterTheFetch) {
    Connection& record = addRecord(ConnectionType::Ble);
    FirmwareFakeListener listener(versionAnswer("1.4.0"));

    listener.checkFirmwareVersion(kDeviceId);

    EXPECT_TRUE(log_->contains("Skipping firmware version command (not supported for this connection type)"));
    // The scripted answer holds a valid version, so a query sent by mistake would also show up in
    // the record and the callbacks.
    EXPECT_TRUE(listener.sent.empty());
    // The manifest is fetched before the connection type is looked at, so a BLE headset still
    // causes one request.
    EXPECT_EQ(server_->requests().size(), 1u);
    EXPECT_EQ(record.firmwareVersion(), "");
    EXPECT_TRUE(RecordedCallbacks::instance().calls().empty());
    EXPECT_FALSE(log_->contains("Firmware version check completed successfully"));
}

TEST_F(FirmwareCheckTest, MissingRecordThrowsAfterTheFetch) {
    // No record is added here, so the lookup of the device fails inside the check.
    FirmwareFakeListener listener(versionAnswer("1.4.0"));

    EXPECT_THROW(listener.checkFirmwareVersion(kDeviceId), std::runtime_error);

    // One request shows that the fetch had already run when the missing record was noticed; the
    // exception then ends the check before a command is sent.
    EXPECT_EQ(server_->requests().size(), 1u);
    EXPECT_TRUE(listener.sent.empty());
    EXPECT_TRUE(RecordedCallbacks::instance().calls().empty());
}

}  // namespace
}  // namespace ostrelle::test
