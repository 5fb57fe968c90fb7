// What a hostile or broken peer can do to the outlet: queries that would keep it busy, a flood of
// connections that uses up its file descriptors, requests that stall half way, and consumers
// that go away without a word.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "api_config.hpp"
#include "consumer/test_consumer.hpp"
#include "ostrelle_test/fresh_process.hpp"
#include "ostrelle_test/wait_until.hpp"
#include "outlet.hpp"
#include "outlet_fixture.hpp"
#include "peer_query.hpp"

namespace ostrelle_test::lsl {
namespace {

using namespace std::chrono_literals;

// count(//*[...]) nested five deep: on a 16-channel description each level multiplies the XPath
// cost by 45-90, to some 20 s for the whole query when nothing bounds it.
std::string nestedCounts(int levels) {
    std::string query = "count(//*)";
    for (int i = 1; i < levels; ++i) query = "count(//*[" + query + ">0])";
    return query + ">0";
}
const std::string kHostileQuery = nestedCounts(5);

std::size_t entriesIn(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}
std::size_t openDescriptors() { return entriesIn("/proc/self/fd"); }
std::size_t runningThreads() { return entriesIn("/proc/self/task"); }

class HostileQuery : public ::testing::Test {
protected:
    TestOutlet outlet_{"Sixteen Channels", "sixteen", 16};
};

TEST_F(HostileQuery, OverUdpHoldsUpNeitherTimeProbesNorOtherQueries) {
    UdpProbe sender;
    UdpProbe resolver;
    UdpProbe timeProbe;
    timeProbe.connectTo(outlet_.servicePort);
    sender.sendTo(outlet_.servicePort, resolver.shortinfoQuery(kHostileQuery, "666"));
    timeProbe.sendTo(outlet_.servicePort, "LSL:timedata\r\n1 5.0\r\n");
    sender.sendTo(
        outlet_.servicePort,
        resolver.shortinfoQuery(std::string("session_id='") + kTestSession + "' and name='Sixteen Channels'", "7"));
    // Unbounded, the first query kept the responder busy for some 20 s.
    EXPECT_TRUE(timeProbe.receive(1000ms)) << "the time probe waited for the query before it";
    const auto reply = resolver.receive(1000ms);
    ASSERT_TRUE(reply) << "the plain query waited for the one before it";
    EXPECT_EQ(reply->substr(0, reply->find("\r\n")), "7") << "the hostile query goes unanswered";
}

TEST_F(HostileQuery, OverTcpIsClosedAndDoesNotHoldUpDestroy) {
    const std::string request = "LSL:shortinfo\r\n" + kHostileQuery + "\r\n";
    FeedConsumer first(outlet_.dataPort, request, 16);
    FeedConsumer second(outlet_.dataPort, request, 16);
    EXPECT_TRUE(first.waitForEnd(1000ms)) << "the query is still being evaluated";
    // The second one has had its request read by now; destroying the outlet must not wait for it.
    const auto start = std::chrono::steady_clock::now();
    outlet_.destroy();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_TRUE(second.waitForEnd(1000ms));
}

// The deepest queries the bound lets through, which a connection thread evaluates on its small
// stack: each operator nests the evaluation one level deeper. Too small a stack ends the process.
std::string chain(const std::string& first, const std::string& link, std::size_t bytes) {
    std::string query = first;
    while (query.size() + link.size() <= bytes) query += link;
    return query;
}

struct DeepQuery {
    const char* name;
    std::string text;
};

class DeepestBoundedQuery : public ::testing::TestWithParam<DeepQuery> {};

TEST_P(DeepestBoundedQuery, OverTcpIsAnsweredOnAConnectionThreadsStack) {
    const std::string& query = GetParam().text;
    ASSERT_TRUE(ostrelle::lsl::isBoundedQuery(query)) << "no longer a query that passes the bound";
    const TestOutlet outlet("Deep", "deep", 1);
    const std::string answer = tcpExchange(outlet.dataPort, "LSL:shortinfo\r\n" + query + "\r\n");
    EXPECT_NE(answer.find("<uid>" + outlet.uid + "</uid>"), std::string::npos) << answer;
}

constexpr std::size_t kMostQueryBytes = ostrelle::lsl::PeerQueryBound{}.maxBytes;
INSTANTIATE_TEST_SUITE_P(Chains, DeepestBoundedQuery,
                         ::testing::Values(DeepQuery{"Numbers", chain("1", "=1", kMostQueryBytes)},
                                           DeepQuery{"InAFunction", chain("string(1", "=1", kMostQueryBytes - 1) + ")"},
                                           DeepQuery{"Strings", chain("'a'", "='a'", kMostQueryBytes)}),
                         [](const ::testing::TestParamInfo<DeepQuery>& tested) {
                             return std::string(tested.param.name);
                         });

TEST(ConsumerLifetime, ConsumersThatGoAwayLeaveNoDescriptorOrThreadBehind) {
    TestOutlet outlet("Coming And Going", "come-go", 2);
    const std::size_t descriptors = openDescriptors();
    const std::size_t threads = runningThreads();
    for (int i = 0; i < 100; ++i) {
        // A feed waiting for samples, a feed that asked for none, and a full-info request left unread.
        if (i % 3 == 0) {
            FeedConsumer consumer(outlet.dataPort, inletFeedRequest(outlet.uid, 100), 2);
            ASSERT_TRUE(consumer.readResponse());
        } else if (i % 3 == 1) {
            FeedConsumer consumer(outlet.dataPort, "LSL:streamfeed/110 " + outlet.uid + "\r\n\r\n", 2);
            ASSERT_TRUE(consumer.readResponse());
        } else {
            FeedConsumer consumer(outlet.dataPort, "LSL:fullinfo\r\n", 2);
        }
    }
    EXPECT_TRUE(waitUntil([&] { return openDescriptors() == descriptors && runningThreads() == threads; }, 10s))
        << openDescriptors() - descriptors << " descriptors and " << runningThreads() - threads << " threads left";
    // The outlet still serves, and its consumers still get samples.
    FeedConsumer consumer(outlet.dataPort, inletFeedRequest(outlet.uid, 100), 2);
    ASSERT_TRUE(consumer.readResponse());
    ASSERT_TRUE(lsl_wait_for_consumers(outlet.outlet, 5.0));
    const float values[2] = {1, 2};
    lsl_push_sample_ftp(outlet.outlet, values, 9.0, 1);
    for (double expected : {123456.789, 123456.789, 9.0}) {
        const auto sample = consumer.nextSample();
        ASSERT_TRUE(sample);
        EXPECT_EQ(sample->timestamp, expected);
    }
}

// The highest descriptor number in use, plus one (descriptors below it may be free).
int descriptorsInUse() {
    int highest = -1;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename()));
    return highest + 1;
}

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Sends "LSL:fullinfo" over fd, a TCP socket not yet connected, and reads the answer to its end.
std::string fullinfoOver(int fd, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return {};
    const std::string request = "LSL:fullinfo\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    for (;;) {
        pollfd readable{fd, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(kReplyTimeout.count())) <= 0) return "(no answer)";
        const ssize_t received = ::recv(fd, buffer, sizeof buffer, 0);
        if (received <= 0) return answer;
        answer.append(buffer, static_cast<std::size_t>(received));
    }
}

TEST(DescriptorExhaustion, TheOutletWaitsOutAFloodAndServesOnceItHasGone) {
#ifdef OSTRELLE_SANITIZER_NEEDS_DESCRIPTORS
    GTEST_SKIP() << "the sanitizer's runtime needs descriptors of its own when it checks a thread's start";
#endif
    expectInFreshProcess([] {
        TestOutlet outlet("Crowded", "crowded", 2);
        // Every socket of this side is made before descriptors run out, so that only the outlet runs out.
        std::vector<int> flood;
        for (int i = 0; i < 12; ++i) flood.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        const int consumer = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int nullDevice = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Every descriptor below the limit taken but three, which the outlet's accepts use up. The limit
        // leaves room for at least three fillers whether or not the numbers in use have gaps.
        rlimit limit{};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(descriptorsInUse()) + 3;
        OSTRELLE_REQUIRE(::setrlimit(RLIMIT_NOFILE, &limit) == 0);
        std::vector<int> fillers;
        for (int fd; (fd = ::dup(nullDevice)) >= 0;) fillers.push_back(fd);
        OSTRELLE_REQUIRE(errno == EMFILE && fillers.size() >= 3);
        for (int i = 0; i < 3; ++i) {
            ::close(fillers.back());
            fillers.pop_back();
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(outlet.dataPort);
        for (const int fd : flood) (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);

        // Unbounded, accept failing with "too many open files" spun a core for as long as the flood lasted.
        const double cpuBefore = cpuSeconds();
        std::this_thread::sleep_for(1s);
        const double busy = cpuSeconds() - cpuBefore;
        if (busy > 0.5) std::fprintf(stderr, "%.2f s of CPU in 1 s while out of descriptors\n", busy);
        OSTRELLE_REQUIRE(busy <= 0.5);

        // The flood goes away, but its descriptor numbers stay taken here: only the outlet can free any.
        for (const int fd : flood) ::dup2(nullDevice, fd);
        const std::string xml = fullinfoOver(consumer, outlet.dataPort);
        if (xml.find("<name>Crowded</name>") == std::string::npos)
            std::fprintf(stderr, "after the flood: %s\n", xml.c_str());
        OSTRELLE_REQUIRE(xml.find("<name>Crowded</name>") != std::string::npos);
    });
}

// An outlet with its own request time-out and connection bound, and its data port.
struct LimitedOutlet {
    std::unique_ptr<ostrelle::lsl::Outlet> outlet;
    std::uint16_t dataPort = 0;

    LimitedOutlet(std::chrono::milliseconds requestTimeout, std::size_t maxConnections) {
        ostrelle::lsl::ApiConfig config = ostrelle::lsl::processApiConfig();
        config.requestTimeout = requestTimeout;
        config.maxConnections = maxConnections;
        const ostrelle::lsl::StreamInfo description({"Limited", "EEG", 1, 10.0, cft_float32, "limited"}, kTestSession,
                                                    "");
        outlet = std::make_unique<ostrelle::lsl::Outlet>(description, 100, config);
        dataPort = static_cast<std::uint16_t>(std::stoi(outlet->info().field("v4data_port")));
    }
};

TEST(StalledRequest, IsClosedOnceTheRequestTimeOutPasses) {
    LimitedOutlet limited(300ms, 64);
    std::vector<std::unique_ptr<FeedConsumer>> stalled;
    for (const char* partial : {"", "LSL:full", "LSL:shortinfo\r\n", "LSL:streamfeed/110\r\nMax-Buffer-Length: 10\r\n"})
        stalled.push_back(std::make_unique<FeedConsumer>(limited.dataPort, partial, 1));
    for (std::size_t i = 0; i < stalled.size(); ++i)
        EXPECT_TRUE(stalled[i]->waitForEnd()) << "request " << i << " is held open";
    // A request that completes in time is still served.
    EXPECT_NE(tcpExchange(limited.dataPort, "LSL:fullinfo\r\n").find("<name>Limited</name>"), std::string::npos);
}

TEST(ConnectionBound, ConnectionsBeyondItAreClosedAtOnceAndServedOnceTheStalledTimeOut) {
    constexpr std::size_t kBound = 8;
    LimitedOutlet limited(3s, kBound);
    const std::size_t threads = runningThreads();
    std::vector<std::unique_ptr<FeedConsumer>> stalled;
    for (std::size_t i = 0; i < kBound; ++i) stalled.push_back(std::make_unique<FeedConsumer>(limited.dataPort, "", 1));
    std::vector<std::unique_ptr<FeedConsumer>> beyond;
    for (std::size_t i = 0; i < kBound; ++i) beyond.push_back(std::make_unique<FeedConsumer>(limited.dataPort, "", 1));
    // Closed before the stalled ones time out, which would close them only after those.
    for (const auto& consumer : beyond)
        ASSERT_TRUE(consumer->waitForEnd(1000ms)) << "a connection beyond the bound is served";
    for (const auto& consumer : stalled)
        EXPECT_FALSE(consumer->waitForEnd(0ms)) << "a connection within the bound was closed early";
    EXPECT_LE(runningThreads(), threads + kBound);

    for (const auto& consumer : stalled) EXPECT_TRUE(consumer->waitForEnd());
    EXPECT_NE(tcpExchange(limited.dataPort, "LSL:fullinfo\r\n").find("<name>Limited</name>"), std::string::npos);
}

}  // namespace
}  // namespace ostrelle_test::lsl
