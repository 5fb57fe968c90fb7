// The simulator's JSON description: every switch lands in its field, and a wrong member is refused with its
// name in the message.
#include <gtest/gtest.h>

#include "raw_channel.hpp"

namespace ostrelle::sim::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Sends the members through the whole parser: they are copied, an address is put in (replacing one
// already there), and the result becomes the sole entry of a "headsets" list. The parsed headset
// comes back by value, so it outlives the temporary configuration. An empty object therefore
// yields the defaults, and an exception from the parser passes straight to the caller, which the
// refusal tests below depend on.
HeadsetConfig parseOne(const json& headset) {
    json entry = headset;
    entry["address"] = "00:1A:7D:DA:71:13";
    return parseSimulatorConfig(json{{"headsets", {entry}}}).headsets.at(0);
}

// The pauses and the jitter given here differ from the defaults checked in the next test (80
// against 50 ms, 250 against 100 ms, 1.5 against 0 ms), so a switch the parser ignored would show
// up. Keep them different when a default changes.
TEST(Description, EverySwitchLandsInItsField) {
    // In nlohmann's brace lists, a list whose elements are all pairs starting with a string
    // becomes an object, and anything else becomes an array. So {1, 30} is an array, {{"contact",
    // ...}} is an object, and the extra pair of braces around the counter entry makes an array
    // holding one object. Dropping or adding a brace silently changes the shape that is tested.
    const HeadsetConfig config = parseOne(
        {{"faults",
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
    // "ref_drl" fills its own field and leaves the separate ref unset.
    EXPECT_EQ(faults.contact.refDrl, Contact::Good);
    EXPECT_FALSE(faults.contact.ref);
    EXPECT_EQ(faults.contact.drl, Contact::NaN);
    // "channels" sets the whole row and "ch12" then overrides one entry; names count from 1, so
    // ch12 is index 11. nlohmann's json iterates its keys in sorted order, where "ch12" comes
    // before "channels", so the single channel has to win by rule and not by its position in the
    // text.
    EXPECT_EQ(faults.contact.channels[0], Contact::Acceptable);
    EXPECT_EQ(faults.contact.channels[11], Contact::Railed);

    // The answers are keyed by the command id, written as hex text in the JSON: "0314" becomes
    // 0x0314. The at() calls below throw if a key was read in another base.
    ASSERT_EQ(faults.answers.size(), 2u);
    const AnswerShape& battery = faults.answers.at(0x0314);
    EXPECT_EQ(battery.delay, 50ms);
    EXPECT_EQ(battery.truncate, 9u);
    EXPECT_EQ(battery.splitAt, 4u);
    EXPECT_TRUE(battery.duplicate);
    // wrong_id takes two forms. With true the parser picks an id itself, here 0x0315 for the
    // answer to 0x0314; with text, as in the F705 entry, the given hex id is used, here 0xF702.
    EXPECT_EQ(battery.wrongId, 0x0315);
    EXPECT_FALSE(battery.withhold || battery.fail);
    const AnswerShape& twoByte = faults.answers.at(0xF705);
    EXPECT_TRUE(twoByte.withhold && twoByte.fail);
    EXPECT_EQ(twoByte.wrongId, 0xF702);
    // A delay that was not given stays empty, which is distinct from a delay of zero.
    EXPECT_FALSE(twoByte.delay);

    // An ASSERT and not an EXPECT, because indexing an empty vector below would be undefined
    // behaviour; the test has to stop here if the event is missing.
    ASSERT_EQ(faults.counterEvents.size(), 1u);
    EXPECT_EQ(faults.counterEvents[0].change, CounterChange::Jump);
    EXPECT_EQ(faults.counterEvents[0].at, 10u);
    EXPECT_EQ(faults.counterEvents[0].by, 3);
    EXPECT_EQ(faults.counterEvents[0].every, 100u);
    EXPECT_EQ(faults.truncateFrameEvery, 7u);
    EXPECT_EQ(faults.truncateFrameTo, 20u);
    EXPECT_EQ(faults.splitFramesAt, (std::vector<std::size_t>{1, 30}));
    // Jitter is held in microseconds, so a fraction of a millisecond survives: 1.5 ms becomes 1500
    // us. The other times are whole milliseconds, and a fraction in frame_delay_ms is refused
    // further down.
    EXPECT_EQ(faults.frameJitter, 1500us);
    EXPECT_EQ(faults.splitPause, 250ms);
    EXPECT_EQ(faults.commandQuiet, 80ms);

    ASSERT_EQ(faults.inject.size(), 2u);
    // The name "command" selects the framed channel, while an entry with no channel, like the
    // second one, goes to the data channel.
    EXPECT_EQ(faults.inject[0].channel, CommandChannel::Framed);
    // Bytes can be given as hex text, "FF 03", or as a list of numbers, {1, 2} in the second
    // entry; both end up as the same kind of byte sequence.
    EXPECT_EQ(faults.inject[0].bytes, (Bytes{0xFF, 0x03}));
    EXPECT_EQ(faults.inject[0].after, 0x031E);
    EXPECT_EQ(faults.inject[1].channel, CommandChannel::DataChannel);
    EXPECT_EQ(faults.inject[1].bytes, (Bytes{1, 2}));
    // Without "after" the trigger stays empty, so the entry is not tied to a command id.
    EXPECT_FALSE(faults.inject[1].after);

    // The headset queues the injections; its switches keep none of them.
    ManualClock clock;
    // The injections move to a queue when the headset is built, so code that wants them afterwards
    // has to look at pendingInjections() and not at the switches.
    Headset headset(config, clock);
    EXPECT_EQ(headset.pendingInjections().size(), 2u);
    EXPECT_TRUE(headset.faults().inject.empty());
}

TEST(Description, DefaultsLeaveEverythingAsBefore) {
    // The empty object leaves the headset with nothing but its address, so each value below comes
    // from the defaults and none from the description.
    const Faults faults = parseOne(json::object()).faults;
    EXPECT_EQ(faults.contact.refDrl, Contact::Best);
    for (Contact channel : faults.contact.channels) EXPECT_EQ(channel, Contact::Best);
    EXPECT_TRUE(faults.answers.empty() && faults.counterEvents.empty() && faults.splitFramesAt.empty() &&
                faults.inject.empty());
    // The two pauses have a default other than zero, whereas jitter is off until it is asked for.
    EXPECT_EQ(faults.commandQuiet, 50ms);
    EXPECT_EQ(faults.splitPause, 100ms);
    EXPECT_EQ(faults.frameJitter, 0us);
}

TEST(Description, AWrongMemberIsRefusedByName) {
    // How deep the reported name goes depends on what is wrong. An unknown member is reported
    // under its parent: "delay" instead of "delay_ms" gives "answers.0314". A known member with a
    // bad value gives its full path, "answers.0314.truncate". A key that is not hex, such as
    // "03G4", gives "answers". The inject rows pass a single object and not a list, and the parser
    // takes that as one injection. The "gatt" row is refused because this headset is not declared
    // with "ble".
    const struct {
        json faults;
        const char* member;
    } table[] = {
        {{{"contact", "perfect"}}, "contact"},
        {{{"contact", {{"ref", "good"}}}}, "contact"},
        {{{"contact", {{"ch13", "bad"}}}}, "contact"},
        {{{"contact", 3}}, "contact"},
        {{{"answers", {{"0314", {{"delay", 5}}}}}}, "answers.0314"},
        {{{"answers", {{"0314", {{"truncate", "nine"}}}}}}, "answers.0314.truncate"},
        {{{"answers", {{"03G4", {{"fail", true}}}}}}, "answers"},
        {{{"answers", {"0314"}}}, "answers"},
        {{{"counter", {{{"at", 3}, {"change", "skip"}}}}}, "counter"},
        {{{"counter", {{{"at", 0}, {"change", "reset"}}}}}, "counter.at"},
        {{{"jitter_ms", -1}}, "jitter_ms"},
        {{{"inject", {{"bytes", "F6 0"}}}}, "inject.bytes"},
        {{{"inject", {{"bytes", {300}}}}}, "inject.bytes"},
        {{{"inject", {{"channel", "gatt"}, {"bytes", "00"}}}}, "inject"},
        {{{"inject", {{"after", "0314"}}}}, "inject"},
        {{{"withhold", {"bogus"}}}, "withhold"},
    };
    for (const auto& row : table) {
        // Adds the row's JSON to a failure message, since the checks are shared by all rows and
        // would otherwise not tell which one failed.
        SCOPED_TRACE(row.faults.dump());
        try {
            parseOne({{"faults", row.faults}});
            // Reached only when the parser did not throw. The failure is not fatal, so the
            // remaining rows still run.
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // The quotes are part of the search, so the name has to match as a whole: a message
            // naming "answers.0314.truncate" does not satisfy a row that expects "answers.0314".
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + row.member + "\""), std::string::npos) << e.what();
        }
    }
    // An injection into a channel the headset does not have.
    EXPECT_THROW(parseOne({{"family", "drussel"}, {"faults", {{"inject", {{"channel", "command"}, {"bytes", "00"}}}}}}),
                 std::invalid_argument);
}

// A number the member's type cannot hold is refused by name, not cast: out of range, not whole, or
// not finite; the ends of each range are still taken.
TEST(Description, NumbersAMemberCannotHoldAreRefused) {
    // The lowest utc_offset_minutes taken is -32768, the end of a signed 16-bit number. 84460 does
    // not fit, and cut down to 16 bits it would pass as 18924, a plausible but wrong offset. It is
    // parsed from text with an exponent, which makes it a floating-point JSON value. Names of
    // members inside "faults" are reported without that prefix, so the rows expect "drop_every"
    // and "chunks.length".
    const struct {
        json headset;
        const char* member;
    } refused[] = {
        {json::parse(R"({"utc_offset_minutes": 84460E0})"), "utc_offset_minutes"},
        {{{"utc_offset_minutes", -32769}}, "utc_offset_minutes"},
        {{{"clock_seconds", -1}}, "clock_seconds"},
        {{{"seed", 1.5}}, "seed"},
        {{{"battery", 1e300}}, "battery"},
        {{{"connected_count", 3e9}}, "connected_count"},
        {{{"metrics_rate_hz", 0}}, "metrics_rate_hz"},
        {{{"chunk_payload", 0}}, "chunk_payload"},
        {{{"faults", {{"drop_every", -1e10}}}}, "drop_every"},
        {{{"faults", {{"drop_every", 2.5}}}}, "drop_every"},
        {{{"faults", {{"close_after_frames", -3}}}}, "close_after_frames"},
        {{{"faults", {{"frame_delay_ms", -5}}}}, "frame_delay_ms"},
        {{{"faults", {{"response_delay_ms", 1e15}}}}, "response_delay_ms"},
        {{{"faults", {{"jitter_ms", 1e300}}}}, "jitter_ms"},
        {{{"faults", {{"refuse_channels", {1e20}}}}}, "refuse_channels"},
        {{{"faults", {{"split_frames_at", {-1}}}}}, "split_frames_at"},
        {{{"faults", {{"gatt_write_status", 256}}}}, "gatt_write_status"},
        {{{"faults", {{"chunks", {{"length", 300}}}}}}, "chunks.length"},
        {{{"faults", {{"answers", {{"0314", {{"delay_ms", 1e13}}}}}}}}, "answers.0314.delay_ms"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.headset.dump());
        try {
            parseOne(row.headset);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + row.member + "\""), std::string::npos) << e.what();
        }
    }

    // 4.0e9 is written as a floating-point number but is whole and below 4294967296, so it is
    // taken unchanged. It is also above 2147483647, so a detour through a signed 32-bit integer
    // would break it.
    const HeadsetConfig ends = parseOne({{"utc_offset_minutes", -32768},
                                         {"clock_seconds", 4294967295u},
                                         {"faults", {{"drop_every", 4.0e9}, {"frame_delay_ms", 0}}}});
    EXPECT_EQ(ends.utcOffsetMinutes, -32768);
    EXPECT_EQ(ends.clockSeconds, 4294967295u);
    EXPECT_EQ(ends.faults.dropEvery, 4'000'000'000u);
}

// Each refusal names the member and, for a number out of its range, the range; "wrong type" only where the
// JSON value is no number (or list) at all.
TEST(Description, NumbersOutOfRangeAreRefusedWithTheRange) {
    // These rows fix the full text of the message, so changing a range or the wording means
    // changing the row too. A bad list element is reported under the list's name without its
    // index, as with 256 in "name_bytes". The seed 1.8446744073709552e19 is exactly 2 to the power
    // 64, one above the largest allowed; a check that compared against the limit converted to
    // double would round the limit up to the same value and let it through. Members that expect
    // true or false get the short "has the wrong type" without a hint.
    const struct {
        json headset;
        const char* message;
    } refused[] = {
        {{{"metrics_rate_hz", 1e-300}}, R"(member "metrics_rate_hz" must be a number from 0.000001 to 10000)"},
        {{{"metrics_rate_hz", 0}}, R"(member "metrics_rate_hz" must be a number from 0.000001 to 10000)"},
        {{{"metrics_rate_hz", -4}}, R"(member "metrics_rate_hz" must be a number from 0.000001 to 10000)"},
        {{{"metrics_rate_hz", 10000.5}}, R"(member "metrics_rate_hz" must be a number from 0.000001 to 10000)"},
        {{{"metrics_rate_hz", "4"}}, R"(member "metrics_rate_hz" has the wrong type (a number is expected))"},
        {{{"connected_count", -1}}, R"(member "connected_count" must be a whole number from 0 to 255)"},
        {{{"connected_count", 256}}, R"(member "connected_count" must be a whole number from 0 to 255)"},
        {{{"connected_count", 2.5}}, R"(member "connected_count" must be a whole number from 0 to 255)"},
        {{{"data_channel", -3}}, R"(member "data_channel" must be a whole number from 0 to 30)"},
        {{{"data_channel", 31}}, R"(member "data_channel" must be a whole number from 0 to 30)"},
        {{{"command_channel", 0}}, R"(member "command_channel" must be a whole number from 1 to 30)"},
        {{{"battery", 1e300}}, R"(member "battery" must be a number from -1000 to 1000)"},
        {{{"battery", -1000.5}}, R"(member "battery" must be a number from -1000 to 1000)"},
        {{{"battery", true}}, R"(member "battery" has the wrong type (a number is expected))"},
        {{{"chunk_payload", 256}}, R"(member "chunk_payload" must be a whole number from 1 to 255)"},
        {{{"seed", -1}}, R"(member "seed" must be a whole number from 0 to 18446744073709551615)"},
        {{{"seed", 1.8446744073709552e19}}, R"(member "seed" must be a whole number from 0 to 18446744073709551615)"},
        {{{"session_id", 65536}}, R"(member "session_id" must be a whole number from 0 to 65535)"},
        {{{"name_bytes", {65, 256}}}, R"(member "name_bytes" must be a whole number from 0 to 255)"},
        {{{"name_bytes", "Ab"}}, R"(member "name_bytes" has the wrong type (a list is expected))"},
        {{{"faults", {{"drop_every", "2"}}}}, R"(member "drop_every" has the wrong type (a number is expected))"},
        {{{"faults", {{"frame_delay_ms", 2.5}}}},
         R"(member "frame_delay_ms" must be a whole number from 0 to 1000000000)"},
        {{{"faults", {{"split_pause_ms", 1e15}}}},
         R"(member "split_pause_ms" must be a whole number from 0 to 1000000000)"},
        {{{"faults", {{"command_quiet_ms", "50"}}}},
         R"(member "command_quiet_ms" has the wrong type (a number is expected))"},
        {{{"faults", {{"jitter_ms", -0.5}}}}, R"(member "jitter_ms" must be a number from 0 to 1000000000)"},
        {{{"faults", {{"jitter_ms", "1"}}}}, R"(member "jitter_ms" has the wrong type (a number is expected))"},
        {{{"faults", {{"refuse_channels", {0}}}}}, R"(member "refuse_channels" must be a whole number from 1 to 30)"},
        {{{"faults", {{"refuse_channels", 6}}}}, R"(member "refuse_channels" has the wrong type (a list is expected))"},
        {{{"faults", {{"gatt_write_status", -1}}}},
         R"(member "gatt_write_status" must be a whole number from 0 to 255)"},
        {{{"faults", {{"write_status_of", {{"21", 256}}}}}},
         R"(member "write_status_of.21" must be a whole number from 0 to 255)"},
        {{{"faults", {{"chunks", {{"length", 300}}}}}},
         R"(member "chunks.length" must be a whole number from 0 to 255)"},
        {{{"faults", {{"chunks", {{"extra_bytes", 1e18}}}}}},
         R"(member "chunks.extra_bytes" must be a whole number from 0 to 255)"},
        {{{"faults", {{"chunks", {{"swap_every", "often"}}}}}},
         R"(member "chunks.swap_every" has the wrong type (a number is expected))"},
        {{{"faults", {{"answers", {{"0314", {{"delay_ms", -1}}}}}}}},
         R"(member "answers.0314.delay_ms" must be a whole number from 0 to 1000000000)"},
        {{{"faults", {{"answers", {{"0314", {{"split_at", -1}}}}}}}},
         R"(member "answers.0314.split_at" must be a whole number from 0 to 18446744073709551615)"},
        {{{"faults", {{"answers", {{"0314", {{"withhold", 1}}}}}}}},
         R"(member "answers.0314.withhold" has the wrong type)"},
        {{{"faults", {{"counter", {{{"at", 0}, {"change", "reset"}}}}}}},
         R"(member "counter.at" must be a whole number from 1 to 18446744073709551615)"},
        {{{"faults", {{"counter", {{{"at", 5}, {"change", "jump"}, {"by", 1e10}}}}}}},
         R"(member "counter.by" must be a whole number from -1000000000 to 1000000000)"},
        {{{"faults", {{"withhold", {70000}}}}}, R"(member "withhold" must be a whole number from 0 to 65535)"},
        {{{"faults", {{"inject", {{"bytes", {2.5}}}}}}},
         R"(member "inject.bytes" must be a whole number from 0 to 255)"},
        {{{"ble", true}, {"faults", {{"inject", {{"channel", "gatt"}, {"characteristic", 70000}, {"bytes", "00"}}}}}},
         R"(member "inject.characteristic" must be a whole number from 0 to 65535)"},
        {{{"faults", {{"already_streaming", 1}}}}, R"(member "already_streaming" has the wrong type)"},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.headset.dump());
        try {
            parseOne(row.headset);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            // Compares the whole message, where the earlier tables only search for the quoted
            // name.
            EXPECT_EQ(std::string(e.what()), row.message);
        }
    }
}

TEST(Description, TheEndsOfEachRangeAreTaken) {
    // Whole numbers written as floating point are taken as well: 30.0 as a channel, 255.0 as a
    // byte and -1e9 as a counter step.
    const HeadsetConfig low = parseOne({{"metrics_rate_hz", 0.000001},
                                        {"connected_count", 0},
                                        {"data_channel", 0},
                                        {"command_channel", 1},
                                        {"battery", -1000},
                                        {"chunk_payload", 1},
                                        {"faults",
                                         {{"refuse_channels", {1, 30.0}},
                                          {"jitter_ms", 0},
                                          {"counter", {{{"at", 1}, {"change", "jump"}, {"by", -1e9}}}},
                                          {"inject", {{"bytes", {0, 255.0}}}}}}});
    EXPECT_EQ(low.metricsRateHz, 0.000001);
    EXPECT_EQ(low.connectedCount, 0);
    // Zero is a valid data_channel but not a channel to use: the headset falls back to 25. The raw
    // field and the effective channel can therefore differ, and code that needs the real number
    // has to ask effectiveDataChannel().
    EXPECT_EQ(low.effectiveDataChannel(), 25);
    EXPECT_EQ(low.commandChannel, 1);
    EXPECT_EQ(low.batteryLevel, -1000.0f);
    EXPECT_EQ(low.chunkPayload, 1u);
    EXPECT_EQ(low.faults.refusedChannels, (std::set<int>{1, 30}));
    EXPECT_EQ(low.faults.counterEvents.at(0).by, -1'000'000'000);
    EXPECT_EQ(low.faults.inject.at(0).bytes, (Bytes{0, 255}));

    // The largest seed and the largest "at" are unsigned integer literals on purpose of precision:
    // as a double, 18446744073709551615 rounds up to 2 to the power 64 and would be refused.
    // Values such as 255.0 and 1e9 are exact as doubles and can be given either way.
    const HeadsetConfig high =
        parseOne({{"metrics_rate_hz", 10000},
                  {"connected_count", 255.0},
                  {"data_channel", 30},
                  {"command_channel", 29},
                  {"battery", 1000},
                  {"chunk_payload", 255},
                  {"seed", 18446744073709551615u},
                  {"faults",
                   {{"jitter_ms", 1e9},
                    {"split_pause_ms", 1000000000},
                    {"chunks", {{"extra_bytes", 255}}},
                    {"counter", {{{"at", 18446744073709551615u}, {"change", "jump"}, {"by", 1000000000}}}},
                    {"answers", {{"0314", {{"delay_ms", 1e9}}}}}}}});
    EXPECT_EQ(high.metricsRateHz, 10'000.0);
    EXPECT_EQ(high.connectedCount, 255);
    EXPECT_EQ(high.effectiveDataChannel(), 30);
    EXPECT_EQ(high.batteryLevel, 1000.0f);
    EXPECT_EQ(high.chunkPayload, 255u);
    EXPECT_EQ(high.seed, 18446744073709551615u);
    // The limit of 1e9 ms is 1,000,000,000,000 us, far more than 32 bits hold, so the conversion
    // from milliseconds has to be done in a wider type.
    EXPECT_EQ(high.faults.frameJitter, std::chrono::microseconds(1'000'000'000'000));
    EXPECT_EQ(high.faults.splitPause, 1'000'000'000ms);
    EXPECT_EQ(high.faults.chunks.extraBytes, 255u);
    EXPECT_EQ(high.faults.counterEvents.at(0).at, 18446744073709551615u);
    EXPECT_EQ(high.faults.answers.at(0x0314).delay, 1'000'000'000ms);
}

// Control requests are held to the same ranges: the simulator answers with the error and goes on.
TEST(Description, ControlRequestsWithNumbersOutOfRangeAreAnsweredWithAnError) {
    // Declared before the simulator that is given its path, so it is destroyed after it and the
    // folder is still there while the simulator shuts down.
    ostrelle_test::TempDir folder;
    HeadsetConfig config;
    // The same address the requests below spell out as text; it is how they find this headset.
    // Here the configuration is filled directly, without the parser.
    config.address = 0x001A7DDA7113;
    Simulator simulator({{config}}, folder.path().string());
    simulator.start();
    // The requests run in the order written, against one running simulator. "set" carries the
    // headset's members at the top level, while "faults" nests its switches in an object of their
    // own.
    const json answers[] = {
        simulator.control({{"op", "set"}, {"address", "00:1A:7D:DA:71:13"}, {"battery", 1e300}}),
        simulator.control({{"op", "set"}, {"address", "00:1A:7D:DA:71:13"}, {"connected_count", -1e10}}),
        simulator.control({{"op", "set"}, {"address", "00:1A:7D:DA:71:13"}, {"connected_count", -1}}),
        simulator.control({{"op", "faults"}, {"address", "00:1A:7D:DA:71:13"}, {"faults", {{"drop_every", -1e10}}}}),
    };
    for (const json& answer : answers) {
        // Has to stop the test when there is no error: reading a missing key from a const json
        // with [] is undefined behaviour.
        ASSERT_TRUE(answer.contains("error")) << answer.dump();
        // This piece of text is common to "must be a number from" and "must be a whole number
        // from", but absent from the wrong-type message, so it shows that the range check did the
        // refusing.
        EXPECT_NE(answer["error"].get<std::string>().find(" must be a "), std::string::npos) << answer.dump();
    }
    // A valid request after the refused ones shows that the simulator is still answering and still
    // knows the headset.
    EXPECT_EQ(simulator.control({{"op", "set"}, {"address", "00:1A:7D:DA:71:13"}, {"battery", 40}}),
              json({{"ok", true}}));
}

TEST(Description, GattSwitchesLandInTheirFields) {
    // "ble" is needed for the gatt injections, which are refused on a headset without it.
    const HeadsetConfig config =
        parseOne({{"ble", true},
                  {"faults",
                   {{"gatt_layout", "two_writes"},
                    {"write_status_of", {{"command", 2}, {"24", 0}}},
                    {"descriptor_write_status_of", {{"data", 3}}},
                    {"services_fail_first", 2},
                    {"characteristics_fail", {"180f", "00001100-d102-11e1-9b23-00025b00a5a5"}},
                    {"gatt_close_after_frames", 40},
                    {"gatt_answer_order", "notification_first"},
                    {"chunks",
                     {{"drop_every", 5},
                      {"duplicate_every", 6},
                      {"swap_every", 7},
                      {"length_every", 8},
                      {"length", 200},
                      {"extra_every", 9},
                      {"extra_bytes", 3}}},
                    {"inject",
                     {{{"channel", "gatt"}, {"characteristic", "battery_level"}, {"bytes", "57"}, {"after", "0332"}},
                      {{"channel", "gatt"}, {"characteristic", 99}, {"bytes", "AA"}},
                      {{"channel", "gatt"}, {"bytes", "FF 04 01"}}}}}}});
    const Faults& faults = config.faults;
    EXPECT_EQ(faults.gattLayout, GattLayoutKind::TwoWrites);
    // The keys can be a characteristic's name or its handle in decimal: "command" and "24" land on
    // two different handles. A status of 0 is kept as an entry of its own and not dropped as if it
    // were absent.
    EXPECT_EQ(faults.writeStatusOf,
              (std::map<std::uint16_t, std::uint8_t>{{gatt_handle::kCommand, 2}, {gatt_handle::kSecondCommand, 0}}));
    EXPECT_EQ(faults.descriptorWriteStatusOf, (std::map<std::uint16_t, std::uint8_t>{{gatt_handle::kData, 3}}));
    EXPECT_EQ(faults.servicesFailFirst, 2u);
    // Both spellings of a UUID are accepted: four hex digits are expanded to the standard form,
    // and the full 128-bit text is taken as it is.
    EXPECT_EQ(faults.characteristicsFailFor, (std::set<Uuid>{standardUuid(0x180F), vendorUuid(0x1100)}));
    EXPECT_EQ(faults.gattCloseAfterFrames, 40u);
    EXPECT_EQ(faults.gattAnswerOrder, GattAnswerOrder::NotificationFirst);
    EXPECT_EQ(faults.chunks.dropEvery, 5u);
    EXPECT_EQ(faults.chunks.duplicateEvery, 6u);
    EXPECT_EQ(faults.chunks.swapEvery, 7u);
    EXPECT_EQ(faults.chunks.lengthEvery, 8u);
    EXPECT_EQ(faults.chunks.length, 200);
    EXPECT_EQ(faults.chunks.extraEvery, 9u);
    EXPECT_EQ(faults.chunks.extraBytes, 3u);
    ASSERT_EQ(faults.inject.size(), 3u);
    EXPECT_EQ(faults.inject[0].channel, CommandChannel::Gatt);
    // A characteristic is given by name or by number, and without one the injection goes to the
    // response characteristic. The number 99 is stored as given.
    EXPECT_EQ(faults.inject[0].characteristic, gatt_handle::kBatteryLevel);
    EXPECT_EQ(faults.inject[0].after, 0x0332);
    EXPECT_EQ(faults.inject[1].characteristic, 99);
    EXPECT_EQ(faults.inject[2].characteristic, gatt_handle::kResponse);  // the default

    // Defaults: the layout, statuses, order and chunks of before.
    const Faults plain = parseOne(json::object()).faults;
    EXPECT_EQ(plain.gattLayout, GattLayoutKind::Standard);
    EXPECT_TRUE(plain.writeStatusOf.empty() && plain.descriptorWriteStatusOf.empty() &&
                plain.characteristicsFailFor.empty());
    // Adds up the counters, so a failure shows the total and not which of them was set.
    EXPECT_EQ(plain.servicesFailFirst + plain.gattCloseAfterFrames + plain.chunks.dropEvery +
                  plain.chunks.duplicateEvery + plain.chunks.swapEvery + plain.chunks.lengthEvery +
                  plain.chunks.extraEvery,
              0u);
    EXPECT_EQ(plain.gattAnswerOrder, GattAnswerOrder::ResponseFirst);

    // In a faults request the chunk switches given replace only their own member.
    const Faults merged = parseFaults({{"chunks", {{"drop_every", 2}}}}, faults);
    EXPECT_EQ(merged.chunks.dropEvery, 2u);
    EXPECT_EQ(merged.chunks.swapEvery, 7u);
}

TEST(Description, AWrongGattMemberIsRefusedByName) {
    // An unknown key is reported under the member that holds it, as "vendor" is under
    // "write_status_of", whereas a bad value adds the key, "write_status_of.21". The list {23}
    // fails because an object is expected, and "180F" fails only for standing outside a list,
    // since the same UUID inside one is accepted above. "18" is too short for a UUID.
    const struct {
        json faults;
        const char* member;
    } table[] = {
        {{{"gatt_layout", "three_writes"}}, "gatt_layout"},
        {{{"write_status_of", {{"vendor", 2}}}}, "write_status_of"},
        {{{"write_status_of", {{"21", 256}}}}, "write_status_of.21"},
        {{{"descriptor_write_status_of", {23}}}, "descriptor_write_status_of"},
        {{{"characteristics_fail", {"18"}}}, "characteristics_fail"},
        {{{"characteristics_fail", "180F"}}, "characteristics_fail"},
        {{{"gatt_answer_order", "both"}}, "gatt_answer_order"},
        {{{"chunks", {{"reorder_every", 2}}}}, "chunks"},
        {{{"chunks", {{"drop_every", "often"}}}}, "chunks.drop_every"},
        {{{"inject", {{"channel", "radio"}, {"bytes", "00"}}}}, "inject"},
        {{{"inject", {{"channel", "gatt"}, {"characteristic", "vendor"}, {"bytes", "00"}}}}, "inject.characteristic"},
        {{{"inject", {{"channel", "data"}, {"characteristic", 22}, {"bytes", "00"}}}}, "inject"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.faults.dump());
        try {
            // Each row gets "ble", so that a gatt injection is refused for the member under test
            // and not because the headset lacks the channel.
            parseOne({{"ble", true}, {"faults", row.faults}});
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("\"") + row.member + "\""), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace ostrelle::sim::test
