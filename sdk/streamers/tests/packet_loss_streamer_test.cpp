/*
 * Sends packets with chosen counters to a PacketLossStreamer and checks the summaries it logs and
 * sends out as notifications. A packet carries two counters: one runs for the whole attachment,
 * the other starts again with each recording. A flush closes the count of a recording, while the
 * attachment is summed up when the streamer is destroyed. That is why the tests put the streamer
 * in an inner scope and look at the results after it.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "numbered_packet.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "protocols/pavik_data_packet.hpp"
#include "protocols/strova_data_packet.hpp"
#include "streamers/packet_loss_streamer.hpp"

namespace ostrelle {
namespace {

using ostrelle_test::RecordedCallbacks;

std::shared_ptr<Packet> strovaPacket(std::int32_t attachmentCounter, std::int32_t recordingCounter) {
    auto packet = std::make_shared<ProtocolStrovaDataPacket>();
    packet->lslCumulativeCounter = attachmentCounter;
    packet->csvCumulativeCounter = recordingCounter;
    return packet;
}

// Returns the messages in the order they were sent. A notification that is not valid JSON, or
// lacks one of the two keys, throws and fails the test.
std::vector<std::string> notifiedMessages() {
    std::vector<std::string> messages;
    for (const auto& call : RecordedCallbacks::instance().callsTo("on_notification")) {
        const auto json = nlohmann::json::parse(call.text);
        EXPECT_EQ(json.at("type"), "info");
        messages.push_back(json.at("message"));
    }
    return messages;
}

class PacketLoss : public ::testing::Test {
protected:
    // Recorded callbacks are shared through one instance, so calls from an earlier test have to be
    // cleared along with the log.
    void SetUp() override {
        log_.clear();
        RecordedCallbacks::instance().clear();
    }
    static ConnectOptions tracking(bool attachment, bool perRecording) {
        ConnectOptions options;
        // Has to be off here, because a connection with interpolation counts nothing.
        options.enableInterpolation = false;
        options.savePacketLossForAttachment = attachment;
        options.savePacketLossPerRecording = perRecording;
        return options;
    }

    ostrelle_test::LogCapture& log_ = ostrelle_test::installLogCapture();
};

TEST_F(PacketLoss, SummaryTextsGiveTheLossPercentage) {
    struct Case {
        std::uint32_t last, received;
        const char* expected;
    };
    // Counters start at 0, so expected is last + 1: 999 gives 1000, and 990 received means 10 lost
    // or 1.00%. More packets than expected give a negative loss but a percentage of 0. The largest
    // 32-bit counter gives 4294967296, which needs a wider type for the sum.
    const Case cases[] = {
        {999, 1000, "📊 Packet Loss Summary (Recording Session): Expected=1000, Received=1000, Lost=0, Loss=0.00%"},
        {999, 990, "📊 Packet Loss Summary (Recording Session): Expected=1000, Received=990, Lost=10, Loss=1.00%"},
        {5, 8, "📊 Packet Loss Summary (Recording Session): Expected=6, Received=8, Lost=-2, Loss=0.00%"},
        {2, 1, "📊 Packet Loss Summary (Recording Session): Expected=3, Received=1, Lost=2, Loss=66.67%"},
        {4294967295u, 1,
         "📊 Packet Loss Summary (Recording Session): Expected=4294967296, Received=1, "
         "Lost=4294967295, Loss=100.00%"},
    };
    for (const auto& [last, received, expected] : cases) {
        EXPECT_EQ(packetLossSummaryText(last, received, "Recording"), expected);
    }
}

TEST_F(PacketLoss, EachRecordingAndTheAttachmentAreReportedAndNotified) {
    Connection connection(ConnectionStatus::Connected, "id", tracking(true, true));
    {
        PacketLossStreamer streamer(connection.deviceId, connection);
        int attachment = 0;
        // First recording: counters 0..9 with 2 and 3 lost.
        connection.status = ConnectionStatus::Recording;
        // Both counters also advance for the two packets that are not sent, so the gap shows in
        // the recording and in the attachment.
        for (int c = 0; c < 10; ++c, ++attachment) {
            if (c != 2 && c != 3) streamer.handlePacket(strovaPacket(attachment, c));
        }
        connection.status = ConnectionStatus::Stopped;
        streamer.handlePacket(strovaPacket(attachment++, 10));  // counts for the attachment only
        // Ends the count of the first recording. Without it the next recording's counters, which
        // start again at 0, would fall into the same count.
        streamer.flush();
        // Second recording starts its own count.
        connection.status = ConnectionStatus::Recording;
        for (int c = 0; c < 4; ++c) streamer.handlePacket(strovaPacket(attachment++, c));
        streamer.flush();
        streamer.flush();  // nothing counted: no summary
    }
    // The attachment counters run from 0 to 14: 10 in the first recording, 1 while stopped and 4
    // in the second. Of these 15, 8 + 1 + 4 = 13 arrived, so 2 of 15 or 13.33% were lost.
    EXPECT_EQ(notifiedMessages(),
              (std::vector<std::string>{
                  "📊 Packet Loss Summary (Recording Session): Expected=10, Received=8, Lost=2, Loss=20.00%",
                  "📊 Packet Loss Summary (Recording Session): Expected=4, Received=4, Lost=0, Loss=0.00%",
                  "📊 Packet Loss Summary (Attachment Session): Expected=15, Received=13, Lost=2, Loss=13.33%"}));
    EXPECT_TRUE(log_.contains("Recording: initialSeq=0, lastSeq=9, expected=10, actual=8"));
    EXPECT_TRUE(log_.contains("Logging attachment summary on detach"));
    // Each of the three flushes is logged, also the last one, which had nothing to sum up.
    EXPECT_EQ(log_.count("PacketLossStreamer flushed for recording session"), 3u);
}

TEST_F(PacketLoss, OtherFamiliesCountersOfAnotherKindAndInterpolatedConnectionsCountNothing) {
    {
        Connection connection(ConnectionStatus::Connected, "id", tracking(true, false));
        PacketLossStreamer streamer(connection.deviceId, connection);
        streamer.handlePacket(std::make_shared<ProtocolPavikDataPacket>());
        streamer.handlePacket(nullptr);
        auto notIntegers = ostrelle_test::numbered(1);
        // The names are those of the real counters but the values are a float and a string, and
        // only integers are counted.
        notIntegers->fields = {{"lslCumulativeCounter", 3.0f}, {"csvCumulativeCounter", std::string("4")}};
        streamer.handlePacket(notIntegers);
    }
    // Destruction logs the attachment even when nothing was counted; expected is then 1, from last
    // = 0, with 0 received.
    EXPECT_TRUE(log_.contains("Attachment: initialSeq=0, lastSeq=0, expected=1, actual=0"));
    {
        ConnectOptions options = tracking(true, true);
        options.enableInterpolation = true;
        Connection connection(ConnectionStatus::Recording, "id", options);
        PacketLossStreamer streamer(connection.deviceId, connection);
        // Steps of 2 would look like lost packets if they were counted, so a summary here would
        // show a loss.
        for (int c = 0; c < 5; ++c) streamer.handlePacket(strovaPacket(c * 2, c * 2));
        streamer.flush();
    }
    // The log is not cleared between the two blocks, so this counts one line from each.
    EXPECT_EQ(log_.count("Attachment: initialSeq=0, lastSeq=0, expected=1, actual=0"), 2u);
    // An attachment without counted packets is only logged and sends no notification.
    EXPECT_TRUE(notifiedMessages().empty());
}

}  // namespace
}  // namespace ostrelle
