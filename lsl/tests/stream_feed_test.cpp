/*
 * Talks to a live outlet over TCP: request text goes to its data port, and what comes back is
 * compared with the samples pushed through the lsl_ functions. A feed starts with a response
 * header and two test samples, which have to be read off before pushed samples can be matched by
 * number. Most tests use a narrow 3-channel stream; the slow-reader tests use a wide one, so that
 * unread data soon outgrows the socket buffers. Several tests destroy the outlet midway to see how
 * open connections end.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <chrono>
#include <thread>

#include "consumer/test_consumer.hpp"
#include "outlet_fixture.hpp"

namespace ostrelle_test::lsl {
namespace {

// Compared for exact equality, so the stamp has to cross the wire without losing a bit.
constexpr double kPatternStamp = 123456.789;

// Matched as one string, so the order of the fields, the line ends and the closing blank line are
// all part of the check.
std::string expectedHeader(const std::string& uid) {
    return "LSL/110 200 OK\r\nUID: " + uid +
           "\r\nByte-Order: 1234\r\nSuppress-Subnormals: 0\r\nData-Protocol-Version: 110\r\n\r\n";
}

// Reads the response and the two test samples of a 3-channel feed.
void expectHandshake(FeedConsumer& consumer, const std::string& uid) {
    // A failing ASSERT returns from this helper only; the calling test carries on after it.
    ASSERT_TRUE(consumer.readResponse());
    EXPECT_EQ(consumer.rawHeader(), expectedHeader(uid));
    const auto first = consumer.nextSample();
    const auto second = consumer.nextSample();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->tag, 2);
    EXPECT_EQ(first->timestamp, kPatternStamp);
    // The pattern grows by one per channel and flips the sign of each second one: from 4 in the
    // first sample, from 2 in the next.
    EXPECT_EQ(first->values, (std::vector<float>{4, -5, 6}));
    EXPECT_EQ(second->tag, 2);
    EXPECT_EQ(second->timestamp, kPatternStamp);
    EXPECT_EQ(second->values, (std::vector<float>{2, -3, 4}));
}

// GoogleTest builds a new fixture for each test, so a test may destroy its outlet without
// affecting the others. The 3 channels must agree with the count given to each FeedConsumer and
// with the length of the arrays pushed.
class StreamFeed : public ::testing::Test {
protected:
    TestOutlet outlet_{"Feed Stream", "feed-source", 3};
};

TEST_F(StreamFeed, FullinfoCarriesTheEscapedDescriptionThenCloses) {
    const std::string xml = tcpExchange(outlet_.dataPort, "LSL:fullinfo\r\n");
    // Looked up in the raw text, because the parser below undoes the escaping and would hide how
    // it was written.
    EXPECT_NE(xml.find("<manufacturer>Quorvane &amp; Sons &lt;labs&gt;</manufacturer>"), std::string::npos) << xml;
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(xml.c_str()));
    const pugi::xml_node info = document.child("info");
    EXPECT_STREQ(info.child_value("uid"), outlet_.uid.c_str());
    EXPECT_STREQ(info.child("desc").child_value("manufacturer"), "Quorvane & Sons <labs>");
    EXPECT_STREQ(info.child("desc").child("channels").last_child().child_value("label"), "eeg3");
}

// The matching reply has an empty desc, unlike fullinfo; a query that does not match gets no bytes
// at all.
TEST_F(StreamFeed, ShortinfoOverTcpAnswersOnlyAMatch) {
    const std::string match = tcpExchange(outlet_.dataPort, "LSL:shortinfo\r\nname='Feed Stream'\r\n");
    EXPECT_NE(match.find("<uid>" + outlet_.uid + "</uid>"), std::string::npos);
    EXPECT_NE(match.find("<desc />"), std::string::npos);
    EXPECT_EQ(tcpExchange(outlet_.dataPort, "LSL:shortinfo\r\nname='Other'\r\n"), "");
}

TEST_F(StreamFeed, UnservedRequestsAreClosedOrRefused) {
    // Each refusal has a single cause: here the version is accepted and the uid is wrong, next the
    // uid is right and the version is not.
    EXPECT_EQ(tcpExchange(outlet_.dataPort, "LSL:streamfeed/110 not-this-uid\r\n\r\n"), "LSL/110 404 Not found");
    EXPECT_EQ(tcpExchange(outlet_.dataPort, "LSL:streamfeed/200 " + outlet_.uid + "\r\n\r\n"),
              "LSL/110 505 Version not supported");
    // Without a version after streamfeed, or with an unknown command, the reply is empty and
    // carries no status line.
    EXPECT_EQ(tcpExchange(outlet_.dataPort, "LSL:streamfeed\r\n1000 0\r\n"), "");
    EXPECT_EQ(tcpExchange(outlet_.dataPort, "HELLO\r\n"), "");
}

TEST_F(StreamFeed, TwoConsumersReceiveEveryPushedSampleInOrder) {
    FeedConsumer first(outlet_.dataPort, inletFeedRequest(outlet_.uid, 90000), 3);
    // The second request arrives in pieces and names no uid.
    const std::string request = inletFeedRequest("", 90000);
    // The cuts fall after bytes 25 and 65, without regard to line ends, so the server has to join
    // the pieces itself. The request must be at least 65 bytes long, or substr throws.
    FeedConsumer second(outlet_.dataPort, request.substr(0, 25), 3);
    second.send(request.substr(25, 40));
    second.send(request.substr(65));
    // Takes the two test samples off both feeds, so that the loops below start at pushed sample 0.
    // The second reply must name the outlet's uid although its request named none.
    expectHandshake(first, outlet_.uid);
    expectHandshake(second, outlet_.uid);

    constexpr int kSamples = 200;
    for (int i = 0; i < kSamples; ++i) {
        const float values[3] = {static_cast<float>(i), 0.5F, -static_cast<float>(i)};
        ASSERT_EQ(lsl_push_sample_ftp(outlet_.outlet, values, 1000.0 + i, 1), lsl_no_error);
    }
    // The second feed is read only after the first has delivered all 200 samples, so its own
    // copies must be kept for it until then.
    for (FeedConsumer* consumer : {&first, &second}) {
        for (int i = 0; i < kSamples; ++i) {
            const auto sample = consumer->nextSample();
            ASSERT_TRUE(sample) << i;
            EXPECT_EQ(sample->tag, 2);
            EXPECT_EQ(sample->timestamp, 1000.0 + i);
            EXPECT_EQ(sample->values, (std::vector<float>{static_cast<float>(i), 0.5F, -static_cast<float>(i)}));
        }
    }
}

TEST_F(StreamFeed, AnOmittedTimestampIsTheLocalClock) {
    FeedConsumer consumer(outlet_.dataPort, inletFeedRequest(outlet_.uid, 100), 3);
    expectHandshake(consumer, outlet_.uid);
    const float values[3] = {1, 2, 3};
    // The clock is read before the push and again after the arrival; a stamp taken during the push
    // has to lie between the two.
    const double before = lsl_local_clock();
    lsl_push_sample_f(outlet_.outlet, values);
    const auto sample = consumer.nextSample();
    ASSERT_TRUE(sample);
    EXPECT_GE(sample->timestamp, before);
    EXPECT_LE(sample->timestamp, lsl_local_clock());
}

TEST_F(StreamFeed, AConsumerAskingForChunksGetsEverySampleOfABurstThatEndsMidChunk) {
    // Max-Chunk-Length bounds the chunks sent; a sender that waited for a whole chunk of 10000 would
    // hold these samples back for 40 s at 250 Hz.
    std::string request = inletFeedRequest(outlet_.uid, 90000);
    const std::string chunkLine = "Max-Chunk-Length: 0\r\n";
    // Without this check a request lacking the line would make replace throw instead of failing
    // with a clear message.
    ASSERT_NE(request.find(chunkLine), std::string::npos);
    request.replace(request.find(chunkLine), chunkLine.size(), "Max-Chunk-Length: 10000\r\n");
    FeedConsumer consumer(outlet_.dataPort, request, 3);
    expectHandshake(consumer, outlet_.uid);
    constexpr int kSamples = 25;  // several takes' worth, so that the sender gathers for the last ones
    for (int i = 0; i < kSamples; ++i) {
        const float values[3] = {static_cast<float>(i), 0, 0};
        ASSERT_EQ(lsl_push_sample_ftp(outlet_.outlet, values, 1000.0 + i, 1), lsl_no_error);
    }
    // No push follows the 25th, so these reads succeed only if a chunk far short of 10000 is sent
    // anyway.
    for (int i = 0; i < kSamples; ++i) {
        const auto sample = consumer.nextSample();
        ASSERT_TRUE(sample) << i;
        EXPECT_EQ(sample->timestamp, 1000.0 + i);
    }
}

TEST_F(StreamFeed, AConsumerWithoutBufferGetsOnlyTheTestSamples) {
    FeedConsumer consumer(outlet_.dataPort, "LSL:streamfeed/110 " + outlet_.uid + "\r\n\r\n", 3);
    expectHandshake(consumer, outlet_.uid);
    // This request has no buffer length, and such a feed does not count as a consumer even while
    // it is connected.
    EXPECT_FALSE(lsl_have_consumers(outlet_.outlet));
    const float values[3] = {1, 2, 3};
    lsl_push_sample_ftp(outlet_.outlet, values, 5.0, 1);
    // Ends the feed before the read below, which then meets the end of the stream instead of
    // waiting for a sample that might still come.
    outlet_.destroy();
    EXPECT_FALSE(consumer.nextSample()) << "the pushed sample reached a consumer that asked for none";
    EXPECT_TRUE(consumer.waitForEnd());
}

TEST_F(StreamFeed, AConsumerThatLeavesIsDroppedWhilePushesGoOn) {
    {
        FeedConsumer leaving(outlet_.dataPort, inletFeedRequest(outlet_.uid, 100), 3);
        expectHandshake(leaving, outlet_.uid);
        // Makes sure the consumer was counted, so that the false expected at the end is a real
        // change.
        ASSERT_TRUE(lsl_have_consumers(outlet_.outlet));
    }  // closes the connection
    // Its sender notices on a write that fails, ends and takes its queue out of the outlet.
    const float values[3] = {1, 2, 3};
    const auto giveUp = std::chrono::steady_clock::now() + kReplyTimeout;
    // Pushing has to go on, as the sender learns of the closed connection only by writing, and TCP
    // often accepts the first write after the other side has closed. The deadline keeps a sender
    // that never notices from looping forever.
    while (lsl_have_consumers(outlet_.outlet) && std::chrono::steady_clock::now() < giveUp) {
        ASSERT_EQ(lsl_push_sample_ftp(outlet_.outlet, values, 1.0, 1), lsl_no_error);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Tells the two ways out of the loop apart: the consumer was dropped, or the time ran out.
    EXPECT_FALSE(lsl_have_consumers(outlet_.outlet));
}

TEST_F(StreamFeed, PushesFromSeveralThreadsAllArriveInTheirThreadsOrder) {
    FeedConsumer consumer(outlet_.dataPort, inletFeedRequest(outlet_.uid, 90000), 3);
    expectHandshake(consumer, outlet_.uid);
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::thread> pushers;
    for (int t = 0; t < kThreads; ++t) {
        pushers.emplace_back([this, t] {
            for (int i = 0; i < kPerThread; ++i) {
                const float values[3] = {static_cast<float>(t), static_cast<float>(i), 0};
                // Each thread has its own range of stamps: thread 0 uses 1 to 500, thread 1 uses
                // 501 to 1000. Thread 2 at i = 7 gives 1008.
                lsl_push_sample_ftp(outlet_.outlet, values, 1.0 + t * kPerThread + i, 1);  // 0.0 would mean "now"
            }
        });
    }
    for (auto& pusher : pushers) pusher.join();
    // Holds the next number expected from each thread. Samples of different threads may interleave
    // in any way, but those of one thread must count up without a gap.
    std::vector<int> next(kThreads, 0);
    for (int n = 0; n < kThreads * kPerThread; ++n) {
        const auto sample = consumer.nextSample();
        ASSERT_TRUE(sample);
        const auto t = static_cast<std::size_t>(sample->values[0]);
        // Guards the index below against a sample whose first channel is not a thread number.
        ASSERT_LT(t, next.size());
        EXPECT_EQ(sample->values[1], static_cast<float>(next[t]));
        EXPECT_EQ(sample->timestamp, 1.0 + static_cast<int>(t) * kPerThread + next[t]);
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kPerThread));
}

// Samples of a wide stream, numbered in their first channel.
class StalledConsumer : public ::testing::Test {
protected:
    static constexpr std::int32_t kChannels = 256;  // 1 KiB per sample
    // At 1 KiB each this comes to about 20 MB.
    static constexpr int kPushed = 20000;           // far beyond the socket buffers
    static constexpr int kQueueLength = 100;
    TestOutlet outlet_{"Wide Stream", "wide-source", kChannels, 1000.0};
};

TEST_F(StalledConsumer, DoesNotBlockPushesAndLosesOnlyTheOldestSamples) {
    FeedConsumer stalled(outlet_.dataPort, inletFeedRequest(outlet_.uid, kQueueLength), kChannels, 4096);
    // Asks for a buffer longer than the 20000 samples pushed, so that nothing has to be dropped
    // for this reader.
    FeedConsumer reader(outlet_.dataPort, inletFeedRequest(outlet_.uid, 1000000), kChannels);
    ASSERT_TRUE(stalled.readResponse());
    ASSERT_TRUE(reader.readResponse());
    // Skips the test samples, so that the first channel of what follows is the number of the push.
    for (FeedConsumer* consumer : {&stalled, &reader}) {
        ASSERT_TRUE(consumer->nextSample());
        ASSERT_TRUE(consumer->nextSample());
    }
    int readerCount = 0;
    bool readerInOrder = true;
    // Reads while the main thread pushes. The count and the order flag are shared without a lock,
    // which holds only because the main thread looks at them after the join.
    std::thread readerThread([&] {
        while (readerCount < kPushed) {
            const auto sample = reader.nextSample();
            if (!sample) return;
            readerInOrder = readerInOrder && sample->values[0] == static_cast<float>(readerCount);
            ++readerCount;
        }
    });
    std::vector<float> values(kChannels, 0.0F);
    for (int i = 0; i < kPushed; ++i) {  // would hang here if a push waited for the stalled consumer
        values[0] = static_cast<float>(i);
        ASSERT_EQ(lsl_push_sample_ftp(outlet_.outlet, values.data(), 1.0 + i, 1), lsl_no_error);
    }
    readerThread.join();
    EXPECT_EQ(readerCount, kPushed) << "the reading consumer is unaffected";
    EXPECT_TRUE(readerInOrder);

    std::vector<int> received;
    // The last push can serve as the end mark because only the oldest samples are dropped: number
    // 19999 has to arrive, whatever was lost before it.
    while (received.empty() || received.back() != kPushed - 1) {
        const auto sample = stalled.nextSample();
        ASSERT_TRUE(sample) << "after " << received.size() << " samples";
        received.push_back(static_cast<int>(sample->values[0]));
    }
    EXPECT_LT(received.size(), static_cast<std::size_t>(kPushed)) << "samples beyond the queue were dropped";
    EXPECT_TRUE(std::is_sorted(received.begin(), received.end()));
    // Together with the sorted check this makes the numbers strictly increasing: nothing repeated,
    // nothing out of order.
    EXPECT_EQ(std::adjacent_find(received.begin(), received.end()), received.end());
    // The newest samples a full queue holds arrive without a gap.
    ASSERT_GE(received.size(), static_cast<std::size_t>(kQueueLength));
    // The numbers rise strictly and end at 19999, so finding 19900 at the 100th place from the end
    // leaves no room for a gap among the last 100.
    EXPECT_EQ(received[received.size() - kQueueLength], kPushed - kQueueLength);
}

TEST_F(StalledConsumer, DestroyingTheOutletReleasesItsBlockedSender) {
    // A queue long enough for every sample, so the sender has far more to write than the sockets hold.
    FeedConsumer stalled(outlet_.dataPort, inletFeedRequest(outlet_.uid, 1000000), kChannels, 4096);
    ASSERT_TRUE(stalled.readResponse());
    std::vector<float> values(kChannels, 0.0F);
    for (int i = 0; i < kPushed; ++i) {
        values[0] = static_cast<float>(i);
        ASSERT_EQ(lsl_push_sample_ftp(outlet_.outlet, values.data(), 1.0 + i, 1), lsl_no_error);
    }
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(stalled.nextSample());  // the test samples and one pushed: the sender is writing
    outlet_.destroy();                      // would hang here if the blocked sender were not released
    // The connection must end although only 3 of the 20002 samples were read before the outlet was
    // destroyed.
    EXPECT_TRUE(stalled.waitForEnd());
}

TEST_F(StreamFeed, DestroyingTheOutletClosesEveryFeed) {
    FeedConsumer first(outlet_.dataPort, inletFeedRequest(outlet_.uid, 100), 3);
    // The blank line that ends a request is left out, so the server is still waiting for the rest
    // when the outlet goes.
    FeedConsumer idle(outlet_.dataPort, "LSL:streamfeed/110 " + outlet_.uid + "\r\n", 3);  // request never finished
    expectHandshake(first, outlet_.uid);
    // Waits until the first feed counts as a consumer, so that the outlet is destroyed with one
    // feed running and one request pending.
    ASSERT_TRUE(lsl_wait_for_consumers(outlet_.outlet, 5.0));
    outlet_.destroy();
    EXPECT_TRUE(first.waitForEnd());
    EXPECT_TRUE(idle.waitForEnd());
}

}  // namespace
}  // namespace ostrelle_test::lsl
