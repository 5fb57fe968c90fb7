/*
 * Sends UDP datagrams to an outlet's service port, and to its discovery port in the last test, and
 * checks which are answered, where the answer goes and what it holds. Shortinfo replies pass
 * through splitReply, which separates the query id from the XML. Where silence is expected, most
 * checks send a query that must match afterwards, so that its reply coming first shows the earlier
 * datagrams went unanswered.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <sstream>

#include "api_config.hpp"
#include "consumer/test_consumer.hpp"
#include "outlet.hpp"
#include "outlet_fixture.hpp"

namespace ostrelle_test::lsl {
namespace {

// Puts the test session's condition in front of rest, so that a query has to match both.
std::string session(const std::string& rest) { return std::string("session_id='") + kTestSession + "' and " + rest; }

// The id line and the shortinfo document of a discovery reply.
struct Reply {
    std::string id;
    pugi::xml_document shortinfo;
};

// Returns null for a missing datagram, a missing line end or XML that does not parse, so one
// ASSERT_TRUE on the result covers all three. For "1000\r\n<info>..." the id is "1000" and parsing
// starts two characters past the line end, at "<info>".
std::unique_ptr<Reply> splitReply(const std::optional<std::string>& datagram) {
    if (!datagram) return nullptr;
    auto reply = std::make_unique<Reply>();
    const auto lineEnd = datagram->find("\r\n");
    if (lineEnd == std::string::npos) return nullptr;
    reply->id = datagram->substr(0, lineEnd);
    if (!reply->shortinfo.load_string(datagram->substr(lineEnd + 2).c_str())) return nullptr;
    return reply;
}

class Discovery : public ::testing::Test {
protected:
    // Each test gets a new outlet. Its three channels are labelled eeg1 to eeg3, which the query
    // on channel[2] relies on.
    TestOutlet outlet_{"Discovery Stream", "disc-source", 3};
    UdpProbe sender_;
    UdpProbe resolver_;
};

TEST_F(Discovery, AnswersMatchingQueriesOnTheAdvertisedPort) {
    const std::vector<std::string> queries = {
        std::string("session_id='") + kTestSession + "'",
        session("name='Discovery Stream'"),
        session("type='EEG'"),
        session("source_id='disc-source'"),
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one query, split over two lines
        "channel_count='3' and name='Discovery Stream' and type='EEG' and source_id='disc-source' and "
        "channel_format='float32'",
        session("desc/channels/channel[2]/label='eeg2'"),
    };
    for (std::size_t i = 0; i < queries.size(); ++i) {
        // Each query has its own id, 1000 to 1005, so a reply to an earlier one cannot pass for
        // the current one.
        const std::string id = std::to_string(1000 + i);
        // Sent from one socket, naming another as the return port, as resolvers up to 1.17 do.
        sender_.sendTo(outlet_.servicePort, resolver_.shortinfoQuery(queries[i], id));
        const auto reply = splitReply(resolver_.receive());
        ASSERT_TRUE(reply) << queries[i];
        EXPECT_EQ(reply->id, id);
        const pugi::xml_node info = reply->shortinfo.child("info");
        EXPECT_EQ(std::string(info.child_value("uid")), outlet_.uid);
        EXPECT_EQ(info.child("v4data_port").text().as_uint(), outlet_.dataPort);
        // The last query matches on a channel label, so matching sees the description even though
        // the reply leaves it out.
        EXPECT_TRUE(info.child("desc").first_child().empty()) << "shortinfo carries no description";
    }
}

TEST_F(Discovery, IgnoresQueriesForOtherStreamsAndUnknownMethods) {
    sender_.sendTo(outlet_.servicePort, resolver_.shortinfoQuery(session("name='Another Stream'"), "1"));
    sender_.sendTo(outlet_.servicePort, resolver_.shortinfoQuery("session_id='someone-else'", "2"));
    // A malformed expression must neither be answered nor keep the outlet from handling the
    // datagrams after it.
    sender_.sendTo(outlet_.servicePort, resolver_.shortinfoQuery("name=='invalid", "3"));
    // The name in this query does match the outlet, so only the unknown method can be the reason
    // for its silence.
    sender_.sendTo(outlet_.servicePort,
                   "LSL:unknown\r\nname='Discovery Stream'\r\n" + std::to_string(resolver_.port()) + " 4\r\n");
    sender_.sendTo(outlet_.servicePort, resolver_.shortinfoQuery(session("name='Discovery Stream'"), "5"));
    // Datagrams are handled in order, so the first reply is the first query that matched.
    const auto reply = splitReply(resolver_.receive());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, "5");
}

TEST_F(Discovery, AnswersTimeProbesToTheirSourceWithTheOutletClock) {
    resolver_.connectTo(outlet_.servicePort);
    const double before = lsl_local_clock();
    // Unlike a shortinfo query, the probe names no return port, so the reply has to come back to
    // the sending socket.
    resolver_.sendTo(outlet_.servicePort, "LSL:timedata\r\n7 12345.678900000001\r\n");
    const auto reply = resolver_.receive();
    const double after = lsl_local_clock();
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->front(), ' ');
    EXPECT_EQ(reply->find('\n'), std::string::npos);
    std::istringstream fields(*reply);
    // t0 is read as text because it must come back digit for digit; comparing doubles would miss a
    // change in its formatting.
    std::string wave, t0;
    double t1 = 0, t2 = 0;
    fields >> wave >> t0 >> t1 >> t2;
    EXPECT_EQ(wave, "7");
    EXPECT_EQ(t0, "12345.678900000001");
    // The outlet runs in this process and reads the same clock, so both of its stamps must lie
    // between the two readings taken here, in order.
    EXPECT_LE(before, t1);
    EXPECT_LE(t1, t2);
    EXPECT_LE(t2, after);
}

TEST_F(Discovery, DestroyedOutletStopsAnswering) {
    resolver_.connectTo(outlet_.servicePort);
    resolver_.sendTo(outlet_.servicePort, resolver_.shortinfoQuery("uid='" + outlet_.uid + "'", "1"));
    // This answer shows that the outlet was reachable, which gives the silence after destroy() its
    // meaning.
    ASSERT_TRUE(resolver_.receive());
    // destroy() also clears the handle, so the fixture's destructor does not destroy the outlet a
    // second time.
    outlet_.destroy();
    resolver_.sendTo(outlet_.servicePort, resolver_.shortinfoQuery("uid='" + outlet_.uid + "'", "2"));
    // A closed port is refused at once; should another outlet take the port, it does not match the uid.
    EXPECT_FALSE(resolver_.receive(milliseconds(1000)));
}

// The shared discovery port, given its own port here so that other programs on this machine
// cannot take the datagrams.
TEST(DiscoveryResponder, AnswersShortinfoButNotTimeProbes) {
    using namespace ostrelle::lsl;
    ApiConfig config = parseApiConfig(
        "[ports]\nIPv6 = disable\n[multicast]\nResolveScope = machine\n[lab]\nSessionID = responder-test\n");
    // Port 0 lets the system pick a free port, which is why the test asks discoveryPort() for the
    // actual number.
    config.multicastPort = 0;
    const StreamInfo description({"Responder", "EEG", 1, 10.0, 1, "resp"}, "", "");
    Outlet outlet(description, 100, config);
    ASSERT_NE(outlet.discoveryPort(), 0);
    UdpProbe resolver;
    // The time probe goes first: if it were answered, its reply would arrive before the shortinfo
    // one and fail the id check below.
    resolver.sendTo(outlet.discoveryPort(), "LSL:timedata\r\n1 5.0\r\n");
    resolver.sendTo(outlet.discoveryPort(),
                    resolver.shortinfoQuery("session_id='responder-test' and name='Responder'", "42"));
    const auto reply = splitReply(resolver.receive());
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->id, "42");
    // The session id in the reply is the one set in the configuration text above.
    EXPECT_STREQ(reply->shortinfo.child("info").child_value("session_id"), "responder-test");
}

}  // namespace
}  // namespace ostrelle_test::lsl
