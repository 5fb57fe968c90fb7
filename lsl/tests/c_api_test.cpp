/*
 * Drives the flat C interface as an application would: it builds stream descriptions, provokes
 * refusals and reads their reason from lsl_last_error, publishes outlets through TestOutlet and
 * compares the clock with the system's. The tests own what the interface hands them, so they
 * destroy each stream info they get and return XML text through lsl_destroy_string.
 */
#include <gtest/gtest.h>

#include <time.h>

#include <cmath>
#include <limits>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "lsl_c.h"
#include "outlet_fixture.hpp"

namespace ostrelle_test::lsl {
namespace {

// The XML handles point into the description tree and are not released one by one; only the info
// and the XML string are.
TEST(LslStreamInfo, BuildsTheDescriptionTreeAndReportsItsFields) {
    lsl_streaminfo info = lsl_create_streaminfo("Headset", "EEG", 2, 500.0, cft_float32, "dev-1");
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(lsl_get_name(info), "Headset");
    EXPECT_STREQ(lsl_get_type(info), "EEG");
    EXPECT_STREQ(lsl_get_source_id(info), "dev-1");
    EXPECT_EQ(lsl_get_channel_count(info), 2);
    EXPECT_DOUBLE_EQ(lsl_get_nominal_srate(info), 500.0);
    EXPECT_EQ(lsl_get_channel_format(info), cft_float32);

    lsl_xml_ptr desc = lsl_get_desc(info);
    EXPECT_EQ(lsl_append_child_value(desc, "manufacturer", "Q"), desc);  // returns the parent
    // Unlike lsl_append_child_value, this returns the new child, which is why the two calls can be
    // nested on the next line.
    lsl_xml_ptr channels = lsl_append_child(desc, "channels");
    lsl_append_child_value(lsl_append_child(channels, "channel"), "label", "eeg1");
    EXPECT_STREQ(lsl_name(channels), "channels");
    EXPECT_STREQ(lsl_child_value_n(lsl_first_child(channels), "label"), "eeg1");
    // Siblings keep the order in which they were appended, so channels follows manufacturer.
    EXPECT_STREQ(lsl_name(lsl_next_sibling(lsl_child(desc, "manufacturer"))), "channels");
    EXPECT_TRUE(lsl_empty(lsl_child(desc, "absent")));
    EXPECT_TRUE(lsl_stream_info_matches_query(info, "desc/channels/channel/label='eeg1'"));

    char* xml = lsl_get_xml(info);
    EXPECT_NE(std::string(xml).find("<manufacturer>Q</manufacturer>"), std::string::npos);
    lsl_destroy_string(xml);
    lsl_destroy_streaminfo(info);
}

// reason is a fragment that must occur in lsl_last_error, not the whole message.
struct RefusalCase {
    const char* label;
    const char* name;
    int32_t channels;
    lsl_channel_format_t format;
    bool infoRefused;  // otherwise the outlet is
    const char* reason;
    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }
};

class LslRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A creation can be refused at two stages. Where infoRefused is false, the info must be made and
// the outlet built from it must fail; the info still belongs to the test then and is destroyed
// here.
TEST_P(LslRefusal, LastErrorExplainsTheRefusedCreation) {
    const RefusalCase& c = GetParam();
    lsl_streaminfo info = lsl_create_streaminfo(c.name, "EEG", c.channels, 250.0, c.format, "src");
    if (c.infoRefused) {
        EXPECT_EQ(info, nullptr);
    } else {
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(lsl_create_outlet_ex(info, 0, 360, transp_default), nullptr);
        lsl_destroy_streaminfo(info);
    }
    EXPECT_NE(std::string(lsl_last_error()).find(c.reason), std::string::npos) << lsl_last_error();
}

// The first three cases fail as stream infos. Zero channels and the string format make a valid
// info and are refused only by the outlet, while -2 channels is refused at once.
INSTANTIATE_TEST_SUITE_P(
    Cases, LslRefusal,
    ::testing::Values(RefusalCase{"EmptyName", "", 4, cft_float32, true, "name"},
                      RefusalCase{"NegativeChannels", "S", -2, cft_float32, true, "channel_count"},
                      RefusalCase{"UndefinedFormat", "S", 4, cft_undefined, true, "channel_format"},
                      RefusalCase{"ZeroChannels", "S", 0, cft_float32, false, "at least one channel"},
                      RefusalCase{"StringFormat", "S", 4, cft_string, false, "float32"}),
    [](const auto& test) { return std::string(test.param.label); });

// The destroy calls have no result to check; they pass by returning.
TEST(LslOutlet, NullArgumentsAreRefusedWithoutCrashing) {
    EXPECT_EQ(lsl_create_outlet_ex(nullptr, 0, 360, transp_default), nullptr);
    EXPECT_NE(std::string(lsl_last_error()), "");
    const float value = 1.0F;
    EXPECT_EQ(lsl_push_sample_ftp(nullptr, &value, 1.0, 1), lsl_argument_error);
    lsl_destroy_outlet(nullptr);
    lsl_destroy_streaminfo(nullptr);
}

// Both outlets share a name and a source id, so a uid or data port derived from those alone would
// collide and fail here. In the pattern, the literal 4 and the [89ab] digit pin the UUID's version
// and variant.
TEST(LslOutlet, PublishesANewLowercaseUidCreationTimeSessionAndPorts) {
    const double before = lsl_local_clock();
    TestOutlet first("Published", "pub-1", 2);
    TestOutlet second("Published", "pub-1", 2);
    lsl_streaminfo info = lsl_get_info(first.outlet);
    EXPECT_TRUE(
        std::regex_match(first.uid, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
        << first.uid;
    EXPECT_NE(first.uid, second.uid);
    // The creation time must lie between a reading taken before the outlet existed and one taken
    // now, which also shows that it uses the same clock.
    EXPECT_GE(lsl_get_created_at(info), before);
    EXPECT_LE(lsl_get_created_at(info), lsl_local_clock());
    EXPECT_STREQ(lsl_get_session_id(info), kTestSession);
    EXPECT_STRNE(lsl_get_hostname(info), "");
    EXPECT_EQ(lsl_get_version(info), 110);
    EXPECT_NE(first.dataPort, 0);
    EXPECT_NE(first.servicePort, 0);
    EXPECT_NE(first.dataPort, second.dataPort);
    lsl_destroy_streaminfo(info);
}

// Nobody connects until the first two waits have returned, so a negative or NaN timeout taken as
// endless would hang the test. The consumer is declared outside the thread, so its connection
// stays open after the thread ends.
TEST(LslOutlet, WaitForConsumersTakesAnInfiniteTimeoutAsForever) {
    TestOutlet waiting("Waiting", "wait-1", 1);
    EXPECT_FALSE(lsl_wait_for_consumers(waiting.outlet, -1.0));
    EXPECT_FALSE(lsl_wait_for_consumers(waiting.outlet, std::nan("")));
    std::unique_ptr<FeedConsumer> consumer;
    std::thread connecting(
        [&] { consumer = std::make_unique<FeedConsumer>(waiting.dataPort, inletFeedRequest(waiting.uid, 10), 1); });
    EXPECT_TRUE(lsl_wait_for_consumers(waiting.outlet, std::numeric_limits<double>::infinity()));
    connecting.join();
}

// Brackets two readings between two direct ones. No tolerance is allowed, so a clock with another
// origin or unit fails.
TEST(LslClock, IsTheMonotonicClockInSeconds) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double before = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    const double first = lsl_local_clock();
    const double second = lsl_local_clock();
    clock_gettime(CLOCK_MONOTONIC, &now);
    const double after = static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
    EXPECT_LE(before, first);
    EXPECT_LE(first, second);
    EXPECT_LE(second, after);
}

}  // namespace
}  // namespace ostrelle_test::lsl
