// The simulator's JSON description: every switch lands in its field, and a wrong member is refused with its
// name in the message.
#include <gtest/gtest.h>

#include "raw_channel.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

HeadsetConfig parseOne(const json& headset) {
    json entry = headset;
    entry["address"] = "00:1A:7D:DA:71:13";
    return parseSimulatorConfig(json{{"headsets", {entry}}}).headsets.at(0);
}

TEST(Description, EverySwitchLandsInItsField) {
    const HeadsetConfig config = parseOne({{"faults",
                                            {{"contact", {{"ref_drl", "good"}, {"drl", "nan"}, {"channels", "acceptable"}, {"ch12", "railed"}}},
                                             {"answers",
                                              {{"0314", {{"delay_ms", 50}, {"truncate", 9}, {"split_at", 4}, {"duplicate", true}, {"wrong_id", true}}},
                                               {"F705", {{"withhold", true}, {"fail", true}, {"wrong_id", "F702"}}}}},
                                             {"counter", {{{"at", 10}, {"change", "jump"}, {"by", 3}, {"every", 100}}}},
                                             {"truncate_frame_every", 7},
                                             {"truncate_frame_to", 20},
                                             {"split_frames_at", {1, 30}},
                                             {"jitter_ms", 1.5},
                                             {"split_pause_ms", 250},
                                             {"command_quiet_ms", 80},
                                             {"inject", {{{"channel", "command"}, {"bytes", "FF 03"}, {"after", "031E"}}, {{"bytes", {1, 2}}}}}}}});
    const Faults& faults = config.faults;
    EXPECT_EQ(faults.contact.refDrl, Contact::Good);
    EXPECT_FALSE(faults.contact.ref);
    EXPECT_EQ(faults.contact.drl, Contact::NaN);
    EXPECT_EQ(faults.contact.channels[0], Contact::Acceptable);
    EXPECT_EQ(faults.contact.channels[11], Contact::Railed);

    ASSERT_EQ(faults.answers.size(), 2u);
    const AnswerShape& battery = faults.answers.at(0x0314);
    EXPECT_EQ(battery.delay, 50ms);
    EXPECT_EQ(battery.truncate, 9u);
    EXPECT_EQ(battery.splitAt, 4u);
    EXPECT_TRUE(battery.duplicate);
    EXPECT_EQ(battery.wrongId, 0x0315);
    EXPECT_FALSE(battery.withhold || battery.fail);
    const AnswerShape& twoByte = faults.answers.at(0xF705);
    EXPECT_TRUE(twoByte.withhold && twoByte.fail);
    EXPECT_EQ(twoByte.wrongId, 0xF702);
    EXPECT_FALSE(twoByte.delay);

    ASSERT_EQ(faults.counterEvents.size(), 1u);
    EXPECT_EQ(faults.counterEvents[0].change, CounterChange::Jump);
    EXPECT_EQ(faults.counterEvents[0].at, 10u);
    EXPECT_EQ(faults.counterEvents[0].by, 3);
    EXPECT_EQ(faults.counterEvents[0].every, 100u);
    EXPECT_EQ(faults.truncateFrameEvery, 7u);
    EXPECT_EQ(faults.truncateFrameTo, 20u);
    EXPECT_EQ(faults.splitFramesAt, (std::vector<std::size_t>{1, 30}));
    EXPECT_EQ(faults.frameJitter, 1500us);
    EXPECT_EQ(faults.splitPause, 250ms);
    EXPECT_EQ(faults.commandQuiet, 80ms);

    ASSERT_EQ(faults.inject.size(), 2u);
    EXPECT_EQ(faults.inject[0].channel, CommandChannel::Framed);
    EXPECT_EQ(faults.inject[0].bytes, (Bytes{0xFF, 0x03}));
    EXPECT_EQ(faults.inject[0].after, 0x031E);
    EXPECT_EQ(faults.inject[1].channel, CommandChannel::DataChannel);
    EXPECT_EQ(faults.inject[1].bytes, (Bytes{1, 2}));
    EXPECT_FALSE(faults.inject[1].after);

    // The headset queues the injections; its switches keep none of them.
    ManualClock clock;
    Headset headset(config, clock);
    EXPECT_EQ(headset.pendingInjections().size(), 2u);
    EXPECT_TRUE(headset.faults().inject.empty());
}

TEST(Description, DefaultsLeaveEverythingAsBefore) {
    const Faults faults = parseOne(json::object()).faults;
    EXPECT_EQ(faults.contact.refDrl, Contact::Best);
    for (Contact channel : faults.contact.channels) EXPECT_EQ(channel, Contact::Best);
    EXPECT_TRUE(faults.answers.empty() && faults.counterEvents.empty() && faults.splitFramesAt.empty() && faults.inject.empty());
    EXPECT_EQ(faults.commandQuiet, 50ms);
    EXPECT_EQ(faults.splitPause, 100ms);
    EXPECT_EQ(faults.frameJitter, 0us);
}

TEST(Description, AWrongMemberIsRefusedByName) {
    const struct {
        json faults;
        const char* member;
    } table[] = {
        {{{"contact", "perfect"}}, "contact"},
        {{{"contact", {{"ref", "good"}}}}, "contact"},
        {{{"contact", {{"ch13", "bad"}}}}, "contact"},
        {{{"contact", 3}}, "contact"},
        {{{"answers", {{"0314", {{"delay", 5}}}}}}, "answers.0314"},
        {{{"answers", {{"0314", {{"truncate", "nine"}}}}}}, "answers.0314"},
        {{{"answers", {{"03G4", {{"fail", true}}}}}}, "answers"},
        {{{"answers", {"0314"}}}, "answers"},
        {{{"counter", {{{"at", 3}, {"change", "skip"}}}}}, "counter"},
        {{{"counter", {{{"at", 0}, {"change", "reset"}}}}}, "counter"},
        {{{"jitter_ms", -1}}, "jitter_ms"},
        {{{"inject", {{"bytes", "F6 0"}}}}, "inject.bytes"},
        {{{"inject", {{"bytes", {300}}}}}, "inject.bytes"},
        {{{"inject", {{"channel", "gatt"}, {"bytes", "00"}}}}, "inject"},
        {{{"inject", {{"after", "0314"}}}}, "inject"},
        {{{"withhold", {"bogus"}}}, "withhold"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.faults.dump());
        try {
            parseOne({{"faults", row.faults}});
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + row.member + "\""), std::string::npos) << e.what();
        }
    }
    // An injection into a channel the headset does not have.
    EXPECT_THROW(parseOne({{"family", "drussel"}, {"faults", {{"inject", {{"channel", "command"}, {"bytes", "00"}}}}}}), std::invalid_argument);
}

}  // namespace
}  // namespace ostrelle::sim::test
