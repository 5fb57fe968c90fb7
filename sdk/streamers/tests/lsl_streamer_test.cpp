/*
 * Checks LSLStreamer from the outside, over the outlet's own network port. One test asks the
 * outlet for its full description and compares the XML with what each protocol should publish. The
 * others attach a feed consumer to a metrics stream with one channel, push packets and read what
 * arrives. To show that a packet pushed nothing, they push a known value afterwards and check that
 * it is the next to come, so no timeout is involved.
 */
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cstring>

#include "consumer/test_consumer.hpp"
#include "device_api/streamer_setup.hpp"
#include "numbered_packet.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "protocols/protocol_drussel.hpp"
#include "protocols/protocol_pavik.hpp"
#include "protocols/protocol_strova.hpp"
#include "protocols/strova_data_packet.hpp"
#include "protocols/strova_p2_data_packet.hpp"
#include "streamers/lsl_streamer.hpp"

namespace ostrelle {
namespace {

using namespace ostrelle_test::lsl;

// The defaulted comparison lets whole channel lists be compared in one expectation, order
// included.
struct Channel {
    std::string label;
    std::string type;
    bool operator==(const Channel&) const = default;
};

struct PublishedStream {
    std::string name, type, sourceId, manufacturer;
    int channelCount = 0;
    double rate = 0.0;
    std::vector<Channel> channels;
};

// The description as a consumer reads it from the outlet's full info.
PublishedStream readPublished(const LSLStreamer& streamer) {
    const OutletEndpoint endpoint = endpointOf(streamer.outlet().handle());
    const std::string xml = tcpExchange(endpoint.dataPort, "LSL:fullinfo\r\n");
    pugi::xml_document document;
    // On a parse error the test fails but goes on. Lookups in an empty pugixml document give empty
    // strings and zeros, so the stream comes back blank.
    EXPECT_TRUE(document.load_string(xml.c_str())) << xml;
    const pugi::xml_node info = document.child("info");
    PublishedStream stream{info.child_value("name"),
                           info.child_value("type"),
                           info.child_value("source_id"),
                           info.child("desc").child_value("manufacturer"),
                           info.child("channel_count").text().as_int(),
                           info.child("nominal_srate").text().as_double(),
                           {}};
    // Channels are kept in document order, which has to match the order of values in a sample.
    for (const pugi::xml_node channel : info.child("desc").child("channels").children("channel")) {
        stream.channels.push_back({channel.child_value("label"), channel.child_value("type")});
    }
    return stream;
}

// Labels count from 1, so a count of 2 gives "eeg1" and "eeg2".
std::vector<Channel> eegChannels(std::size_t count) {
    std::vector<Channel> channels;
    for (std::size_t i = 1; i <= count; ++i) channels.push_back({"eeg" + std::to_string(i), "EEG"});
    return channels;
}

// The expected extras come from the protocol itself, so the test checks that they are published
// unchanged and after the EEG channels, not what they are.
std::vector<Channel> withExtras(std::vector<Channel> channels, const QuorvaneProtocol& protocol) {
    for (const auto& extra : protocol.getLslChannelDescriptions()) channels.push_back({extra.label, extra.type});
    return channels;
}

TEST(LslStream, DescriptionOfEachFamilyAndOfAMetricsSession) {
    ostrelle_test::installLogCapture();
    const ProtocolStrova strova;
    const ProtocolPavik pavik;
    const ProtocolDrussel drussel;
    ConnectOptions named;
    named.lslStreamName = "Lab Rig 3";
    ConnectOptions metrics;
    metrics.sessionType = SessionType::Metrics;
    struct Case {
        const QuorvaneProtocol* protocol;
        ConnectOptions options;
        std::string name;
        int channels;
        double rate;
        std::vector<Channel> list;
    };
    // The first case fixes its numbers by hand: 12 EEG channels and 4 extras make 16. The others
    // with EEG channels take count and rate from their protocol. A metrics session replaces the
    // whole list with a single Focus channel at rate 1.
    const Case cases[] = {
        {&strova, ConnectOptions{}, "QuorvaneStream", 16, 500.0, withExtras(eegChannels(12), strova)},
        {&pavik, named, "Lab Rig 3", static_cast<int>(pavik.getLslChannelCount()), pavik.getNominalSampleRate(),
         withExtras(eegChannels(12), pavik)},
        {&drussel, ConnectOptions{}, "QuorvaneStream", static_cast<int>(drussel.getLslChannelCount()),
         drussel.getNominalSampleRate(), withExtras(eegChannels(6), drussel)},
        {&strova, metrics, "QuorvaneStream", 1, 1.0, {{"Focus", "MISC"}}},
    };
    for (const auto& c : cases) {
        Connection connection(ConnectionStatus::Connecting, "0A:0B:0C:0D:0E:0F", c.options);
        const LSLStreamer streamer(buildLslStreamInfo(connection, *c.protocol), connection);
        const PublishedStream stream = readPublished(streamer);
        EXPECT_EQ(stream.name, c.name);
        // The type stays EEG even for the metrics session, whose only channel is of type MISC.
        EXPECT_EQ(stream.type, "EEG");
        EXPECT_EQ(stream.sourceId, "0A:0B:0C:0D:0E:0F");
        // Unlike the name, the manufacturer does not follow lslStreamName.
        EXPECT_EQ(stream.manufacturer, "QuorvaneStream");
        EXPECT_EQ(stream.channelCount, c.channels);
        EXPECT_EQ(stream.rate, c.rate);
        EXPECT_EQ(stream.channels, c.list) << c.protocol->getName();
        // Checks the table itself, so a channel count that disagrees with the expected list is
        // noticed.
        EXPECT_EQ(c.list.size(), static_cast<std::size_t>(c.channels));
    }
}

// Runs a live metrics outlet with one consumer attached. Tests set connection_.status before
// pushing, because the streamer decides by it whether a packet is accepted.
class LslPushes : public ::testing::Test {
protected:
    void SetUp() override {
        log_.clear();
        const OutletEndpoint endpoint = endpointOf(streamer_.outlet().handle());
        // The consumer has to be attached before the first push, since it would miss samples sent
        // earlier.
        consumer_ = std::make_unique<FeedConsumer>(endpoint.dataPort, inletFeedRequest(endpoint.uid, 90000), 1);
        ASSERT_TRUE(consumer_->readResponse());
        // The patterns come ahead of real data; reading them here makes the next sample the first
        // one a test pushes.
        ASSERT_TRUE(consumer_->nextSample() && consumer_->nextSample());  // the two test patterns
    }

    std::shared_ptr<Packet> focus(float value) {
        std::array<std::uint8_t, 128> frame{};
        // The value goes to bytes 120 to 123 in the machine's own byte order, where the packet
        // looks for its focus.
        std::memcpy(frame.data() + 120, &value, sizeof value);
        return std::make_shared<ProtocolStrovaP2DataPacket>(frame);
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
    // Members are initialized in the order they are declared: the options have to come before the
    // connection, and the connection and protocol before the streamer that uses both.
    ConnectOptions metricsOptions_ = [] {
        ConnectOptions options;
        options.sessionType = SessionType::Metrics;
        return options;
    }();
    Connection connection_{ConnectionStatus::Connecting, "id", metricsOptions_};
    ProtocolStrova protocol_;
    LSLStreamer streamer_{buildLslStreamInfo(connection_, protocol_), connection_};
    // Declared last so that it is destroyed first, while the outlet it is connected to still
    // exists.
    std::unique_ptr<FeedConsumer> consumer_;
};

TEST_F(LslPushes, OneSamplePerAcceptedPacket) {
    // Each status gets its own value, so the received list tells which were accepted: Connected,
    // Recording and Stopped, hence 2, 4 and 5.
    const std::pair<ConnectionStatus, float> deliveries[] = {
        {ConnectionStatus::Connecting, 1.0f}, {ConnectionStatus::Connected, 2.0f},
        {ConnectionStatus::Failed, 3.0f},     {ConnectionStatus::Recording, 4.0f},
        {ConnectionStatus::Stopped, 5.0f},    {ConnectionStatus::Disconnected, 6.0f},
    };
    for (const auto& [status, value] : deliveries) {
        connection_.status = status;
        streamer_.handlePacket(focus(value));
    }
    // Neither the null packet nor the flush may add a sample before the end marker.
    streamer_.handlePacket(nullptr);
    streamer_.flush();
    // The loop leaves the status at Disconnected, in which the end marker would be refused.
    connection_.status = ConnectionStatus::Connected;
    constexpr float kEndMarker = 99.0f;  // read up to it, so no wait decides what "nothing more" is
    streamer_.handlePacket(focus(kEndMarker));
    std::vector<float> received;
    while (auto sample = consumer_->nextSample()) {
        received.push_back(sample->values[0]);
        if (sample->values[0] == kEndMarker) break;
    }
    EXPECT_EQ(received, (std::vector<float>{2.0f, 4.0f, 5.0f, kEndMarker}));
}

TEST_F(LslPushes, SensorQualityPushesNothingAndALengthMismatchIsLoggedOnce) {
    connection_.status = ConnectionStatus::Connected;
    auto quality = std::make_shared<ProtocolStrovaDataPacket>();
    quality->packetType = "sensorQuality";
    streamer_.handlePacket(quality);
    // A quality packet is skipped silently, not treated as a failed push.
    EXPECT_TRUE(log_.messages().empty());

    auto wide = ostrelle_test::numbered(1);
    // Two values for a stream with one channel, which makes the push fail.
    wide->sample = {1.0f, 2.0f};
    streamer_.handlePacket(wide);
    streamer_.handlePacket(wide);
    streamer_.handlePacket(focus(7.0f));  // still pushed after the failures
    EXPECT_EQ(log_.messages(), (std::vector<std::string>{
                                   "LSLStreamer: push_sample failed — Provided element count (2) does not match the "
                                   "stream's channel count (1). Check that P2_CHANNELS count in device_api "
                                   "matches toLSL() vector size."}));
    // The first sample to arrive is 7, so neither the quality packet nor the two wide ones reached
    // the consumer.
    const auto sample = consumer_->nextSample();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->values, std::vector<float>{7.0f});
}

}  // namespace
}  // namespace ostrelle
