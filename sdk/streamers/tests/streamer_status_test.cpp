/*
 * Checks which packets reach a streamer and what happens when one throws. The first test runs one
 * packet per connection status through forwardPacketToStreamers to four real streamers, then reads
 * back what was taken: lines in a CSV file, a count from the page callback, and the summary logged
 * when the packet-loss streamer is destroyed. The second sends one packet through scripted
 * streamers, two of which throw, and compares the captured log. Both use the log capture, so they
 * clear it before the part they check.
 */
#include <gtest/gtest.h>

#include <map>

#include "device_api/streamer_setup.hpp"
#include "numbered_packet.hpp"
#include "ostrelle_test/log_capture.hpp"
#include "ostrelle_test/temp_dir.hpp"
#include "protocols/protocol_pavik.hpp"
#include "streamers/csv_streamer.hpp"
#include "streamers/lsl_streamer.hpp"
#include "streamers/packet_delivery.hpp"
#include "streamers/packet_loss_streamer.hpp"
#include "streamers/subscribers_streamer.hpp"

namespace ostrelle {
namespace {

TEST(StreamerStatuses, EachStreamerTakesPacketsOnlyInItsOwnStatuses) {
    auto& log = ostrelle_test::installLogCapture();
    ostrelle_test::TempDir dir(true);
    const ProtocolPavik protocol;
    ConnectOptions options;
    options.enableInterpolation = false;  // so the packet-loss streamer counts
    options.savePacketLossForAttachment = true;
    // Columns: CSVStreamer, LSLStreamer, PacketLossStreamer, SubscribersStreamer.
    const std::map<ConnectionStatus, std::array<bool, 4>> table{
        {ConnectionStatus::Connecting, {false, false, false, false}},
        {ConnectionStatus::Connected, {false, true, true, true}},
        {ConnectionStatus::Recording, {true, true, true, true}},
        {ConnectionStatus::Stopped, {false, true, true, true}},
        {ConnectionStatus::Failed, {false, false, false, false}},
        {ConnectionStatus::Disconnected, {false, false, false, false}},
    };
    // The same index i picks the name, the table column and the streamer in the connection's list
    // below, so the three orders have to change together.
    const std::array<std::string, 4> names{"CSVStreamer", "LSLStreamer", "PacketLossStreamer", "SubscribersStreamer"};
    for (const auto& [status, accepted] : table) {
        const std::string statusText(connectionStatusText(status));
        Connection connection(status, "01:02:03:04:05:06", options);
        std::size_t sentToPage = 0;
        const std::string csvPath = (dir / (statusText + ".csv")).string();
        auto csv = std::make_shared<CSVStreamer>(csvPath, connection);
        auto subscribers =
            std::make_shared<SubscribersStreamer>([&](PacketBatch batch) { sentToPage += batch.size(); }, connection);
        *connection.streamers = {
            csv,
            std::make_shared<LSLStreamer>(buildLslStreamInfo(connection, protocol), connection),
            std::make_shared<PacketLossStreamer>(connection.deviceId, connection),
            subscribers,
        };
        for (std::size_t i = 0; i < names.size(); ++i) {
            const Streamer& streamer = *(*connection.streamers)[i];
            EXPECT_EQ(streamer.name, names[i]);
            EXPECT_EQ(streamer.isStatusAccepted(connection), accepted[i]) << names[i] << " in " << statusText;
        }

        auto packet = ostrelle_test::numbered(1);
        packet->fields = {{"lslCumulativeCounter", 0}};
        forwardPacketToStreamers(packet, connection);
        // What each streamer took shows once its waiting work is let out. (The LSL streamer's
        // pushes per status are read back by a consumer in its own tests.)
        csv->flush();
        // Two lines are the header and the one row; a refused packet leaves not even a header.
        EXPECT_EQ(ostrelle_test::readLines(csvPath).size(), accepted[0] ? 2u : 0u) << "CSVStreamer in " << statusText;
        // Flush sends only in an accepted status. Without this change a packet wrongly taken in
        // Connecting would stay unsent, and the count of 0 would hide it.
        connection.status = ConnectionStatus::Connected;
        subscribers->flush();
        EXPECT_EQ(sentToPage, accepted[3] ? 1u : 0u) << "SubscribersStreamer in " << statusText;
        log.clear();
        // This list is the packet-loss streamer's only owner, so clearing it runs the destructor;
        // csv and subscribers live on through the local pointers.
        connection.streamers->clear();  // the packet-loss streamer reports the attachment as it goes
        // The refused case also reports sequence 0 to 0 with one expected, so actual alone tells
        // the two apart.
        EXPECT_TRUE(log.contains(std::string("Attachment: initialSeq=0, lastSeq=0, expected=1, actual=") +
                                 (accepted[2] ? "1" : "0")))
            << "PacketLossStreamer in " << statusText;
    }
}

class ScriptedStreamer : public Streamer {
public:
    enum class Failure { None, Standard, Other };
    explicit ScriptedStreamer(Failure failure) : Streamer("Scripted", liveStatuses()), failure_(failure) {}
    void handlePacket(const std::shared_ptr<Packet>&) override {
        // Counted before the throw, so a failing call counts as well.
        ++handled;
        if (failure_ == Failure::Standard) throw std::runtime_error("sink broke");
        // An int is not a std::exception, so it takes the unknown-exception path of the delivery.
        if (failure_ == Failure::Other) throw 42;
    }
    void flush() override {}
    int handled = 0;

private:
    Failure failure_;
};

TEST(PacketDelivery, AFailingStreamerIsLoggedAndTheNextStillRuns) {
    auto& log = ostrelle_test::installLogCapture();
    log.clear();
    Connection connection(ConnectionStatus::Connected, "id", ConnectOptions{});
    auto standard = std::make_shared<ScriptedStreamer>(ScriptedStreamer::Failure::Standard);
    auto other = std::make_shared<ScriptedStreamer>(ScriptedStreamer::Failure::Other);
    auto last = std::make_shared<ScriptedStreamer>(ScriptedStreamer::Failure::None);
    *connection.streamers = {standard, other, last};
    forwardPacketToStreamers(ostrelle_test::numbered(1), connection);
    EXPECT_EQ(standard->handled + other->handled + last->handled, 3);
    // The whole log is compared, so an extra line or a wrong order would fail too.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Exception in streamer->handlePacket: sink broke",
                                                        "Unknown exception in streamer->handlePacket"}));
}

}  // namespace
}  // namespace ostrelle
