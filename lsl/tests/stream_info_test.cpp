/*
 * Pins down the text a StreamInfo produces and the input it turns away. publishedInfo builds a
 * fully filled stream from fixed values and returns a new object on each call, so the tests share
 * no state and the expected XML can be compared literally. From it the tests check the short and
 * full XML and the XPath matching, the latter through a parameterised table. A second table feeds
 * the constructor identities it must refuse, and the last test checks that a copy has its own
 * description tree.
 */
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

#include "stream_info.hpp"
#include "text_util.hpp"

namespace ostrelle::lsl {
namespace {

// The format code 1 is what shortinfo later prints as float32; the refusal cases below show that 0
// and 8 are not accepted.
StreamIdentity eegIdentity() { return {"MyStream", "EEG", 8, 250.0, 1, "dev-42"}; }

StreamInfo publishedInfo() {
    StreamInfo info(eegIdentity(), "default", "myhost");
    // Has fourteen significant digits, so the expected created_at shows the padding to sixteen:
    // 81234.56789012300.
    info.setCreatedAt(81234.567890123);
    info.setField("uid", "3f1c2a9e-8b7d-4e21-9a0f-5c6d7e8f9a0b");
    info.setPorts(16573, 16572);
    pugi::xml_node channel = info.desc().append_child("channels").append_child("channel");
    channel.append_child("label").text().set("eeg1");
    // Holds the characters XML must escape, which lets the fullinfo test check both the escaped
    // text and the parsed value.
    info.desc().append_child("manufacturer").text().set("A & B <C>");
    return info;
}

TEST(StreamInfo, ShortinfoHasTheExactLayoutConsumersExpect) {
    // The comparison is literal, so element order, tabs and the space in the empty elements all
    // count. The desc element is expected empty although publishedInfo filled it: the short form
    // leaves the description out.
    EXPECT_EQ(publishedInfo().shortinfoXml(),
              "<?xml version=\"1.0\"?>\n<info>\n"
              "\t<name>MyStream</name>\n\t<type>EEG</type>\n\t<channel_count>8</channel_count>\n"
              "\t<channel_format>float32</channel_format>\n\t<source_id>dev-42</source_id>\n"
              "\t<nominal_srate>250.0000000000000</nominal_srate>\n\t<version>1.100000000000000</version>\n"
              "\t<created_at>81234.56789012300</created_at>\n\t<uid>3f1c2a9e-8b7d-4e21-9a0f-5c6d7e8f9a0b</uid>\n"
              "\t<session_id>default</session_id>\n\t<hostname>myhost</hostname>\n\t<v4address />\n"
              "\t<v4data_port>16573</v4data_port>\n\t<v4service_port>16572</v4service_port>\n\t<v6address />\n"
              "\t<v6data_port>0</v6data_port>\n\t<v6service_port>0</v6service_port>\n\t<desc />\n</info>\n");
}

TEST(StreamInfo, FullinfoCarriesTheEscapedDescriptionTree) {
    const std::string xml = publishedInfo().fullinfoXml();
    EXPECT_NE(xml.find("<manufacturer>A &amp; B &lt;C&gt;</manufacturer>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<label>eeg1</label>"), std::string::npos);
    pugi::xml_document parsed;
    // An assertion, because the lookup below tells nothing about escaping if the text did not
    // parse.
    ASSERT_TRUE(parsed.load_string(xml.c_str()));
    EXPECT_STREQ(parsed.child("info").child("desc").child_value("manufacturer"), "A & B <C>");
}

// Sixteen significant digits are kept, trailing zeros included. 250.0 uses three before the point
// and thirteen after it; 0.5 gets sixteen after it because its leading zero does not count.
TEST(StreamInfo, DoublesKeepSixteenDigitsAndTheDecimalPoint) {
    EXPECT_EQ(formatDouble(0.0), "0.000000000000000");
    EXPECT_EQ(formatDouble(0.5), "0.5000000000000000");
    EXPECT_EQ(formatDouble(250.0), "250.0000000000000");
    EXPECT_EQ(formatDouble(1.1), "1.100000000000000");
}

struct QueryCase {
    const char* query;
    bool matches;
    // GoogleTest finds this by name lookup and prints the query in reports; without it the struct
    // would appear as raw bytes.
    friend void PrintTo(const QueryCase& c, std::ostream* out) { *out << '"' << c.query << '"'; }
};

class StreamInfoQuery : public ::testing::TestWithParam<QueryCase> {};

// Names in a query resolve as children of the info element, so name='MyStream' needs no path. An
// empty query matches, and one that is not valid XPath gives false instead of an exception.
TEST_P(StreamInfoQuery, EvaluatesXPathWithInfoAsContext) {
    EXPECT_EQ(publishedInfo().matches(GetParam().query), GetParam().matches) << GetParam().query;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StreamInfoQuery,
    ::testing::Values(
        QueryCase{"", true}, QueryCase{"session_id='default'", true},
        QueryCase{"session_id='default' and name='MyStream'", true},
        QueryCase{"session_id='other' and name='MyStream'", false},
        QueryCase{"session_id='default' and type='Markers'", false},
        // the recovery query of an inlet: no session term
        QueryCase{
            "channel_count='8' and name='MyStream' and type='EEG' and source_id='dev-42' and channel_format='float32'",
            true},
        QueryCase{"channel_count='9' and name='MyStream'", false},
        QueryCase{"desc/channels/channel/label='eeg1'", true}, QueryCase{"name=='broken", false},
        QueryCase{"name='MyStream' and", false}));

struct RefusedCase {
    // Also becomes the test name's suffix, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    StreamIdentity identity;
    const char* reason;
    friend void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.label; }
};

class StreamInfoRefusal : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(StreamInfoRefusal, ExplainsWhy) {
    try {
        StreamInfo info(GetParam().identity, "default", "");
        // Reached when the constructor did not throw. An exception of another type passes the
        // handler below and fails the test as well.
        FAIL() << "accepted";
    } catch (const std::invalid_argument& e) {
        // Looks for a fragment, so the message may be reworded as long as it still names the
        // refused field.
        EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
    }
}

// Each row spoils a single field of an otherwise acceptable identity, so the reason found can be
// traced to that field.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamInfoRefusal,
    ::testing::Values(
        RefusedCase{"EmptyName", {"", "EEG", 8, 250.0, 1, ""}, "name"},
        RefusedCase{"NegativeChannels", {"S", "EEG", -1, 250.0, 1, ""}, "channel_count"},
        RefusedCase{"NegativeRate", {"S", "EEG", 8, -1.0, 1, ""}, "sampling rate"},
        RefusedCase{"NanRate", {"S", "EEG", 8, std::numeric_limits<double>::quiet_NaN(), 1, ""}, "sampling rate"},
        RefusedCase{"InfiniteRate", {"S", "EEG", 8, std::numeric_limits<double>::infinity(), 1, ""}, "sampling rate"},
        RefusedCase{"UndefinedFormat", {"S", "EEG", 8, 250.0, 0, ""}, "channel_format"},
        RefusedCase{"UnknownFormat", {"S", "EEG", 8, 250.0, 8, ""}, "channel_format"}),
    [](const auto& test) { return std::string(test.param.label); });

// pugixml nodes are handles into a tree, so a copy that shared the tree would make "added" appear
// in the original too. A uid that was not set reads as empty text, not as null.
TEST(StreamInfo, CopiesAreIndependent) {
    StreamInfo original(eegIdentity(), "default", "");
    StreamInfo copy(original);
    copy.desc().append_child("added");
    copy.setField("uid", "x");
    EXPECT_TRUE(original.desc().first_child().empty());
    EXPECT_STREQ(original.field("uid"), "");
    EXPECT_EQ(copy.channelCount(), 8);
}

}  // namespace
}  // namespace ostrelle::lsl
