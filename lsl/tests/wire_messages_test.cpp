/*
 * Checks the messages exchanged with inlets byte for byte: text requests are parsed, the parsed
 * result is handed to the matching reply function, and binary samples are compared as hex. Parsers
 * return an empty result for malformed text, which is why the tests assert on it before reading
 * fields. A feed request has two stages: a well-formed one parses even if the outlet cannot serve
 * it, and the refusal then comes from answerFeedRequest as a status line.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>

#include "feed_request.hpp"
#include "sample_codec.hpp"
#include "udp_messages.hpp"

namespace ostrelle::lsl {
namespace {

TEST(ShortinfoQuery, ParsesQueryReturnPortAndId) {
    // The query is padded with spaces and a tab to show that blanks around it are trimmed, while
    // those inside it stay.
    const auto query = parseShortinfoQuery("LSL:shortinfo\r\n  session_id='x' and name='A'\t\r\n16575 1234567890\r\n");
    ASSERT_TRUE(query);
    EXPECT_EQ(query->query, "session_id='x' and name='A'");
    EXPECT_EQ(query->returnPort, 16575);
    EXPECT_EQ(query->queryId, "1234567890");
    EXPECT_EQ(shortinfoReply("77", "<info/>"), "77\r\n<info/>");
}

// In order: no trailer, a port without an id, port 0, a port above 65535, a port that is not a
// number, and a command with nothing after it.
TEST(ShortinfoQuery, RefusesMalformedTrailers) {
    for (const char* message : {"LSL:shortinfo\r\nname='A'\r\n", "LSL:shortinfo\r\nname='A'\r\n16575\r\n",
                                "LSL:shortinfo\r\nname='A'\r\n0 5\r\n", "LSL:shortinfo\r\nname='A'\r\n70000 5\r\n",
                                "LSL:shortinfo\r\nname='A'\r\nport 5\r\n", "LSL:shortinfo"}) {
        EXPECT_FALSE(parseShortinfoQuery(message)) << message;
    }
}

// The t0 text comes back digit for digit. It has eighteen significant digits, more than a double
// reliably holds, so reading it as a number and printing it again could change it. The reply
// begins with a space, and 100.25 is written without zero padding, unlike the doubles in the
// stream XML.
TEST(TimeProbe, EchoesWaveAndT0AndAddsBothOutletTimes) {
    const auto probe = parseTimedataProbe("LSL:timedata\r\n3 81234.1234567890123\r\n");
    ASSERT_TRUE(probe);
    EXPECT_EQ(timedataReply(*probe, 100.25, 1234.567890123456), " 3 81234.1234567890123 100.25 1234.567890123456");
    // Refused here are a missing t0, a negative wave number and a t0 that is not a number.
    for (const char* message : {"LSL:timedata\r\n3\r\n", "LSL:timedata\r\n-3 1.0\r\n", "LSL:timedata\r\n3 abc\r\n"})
        EXPECT_FALSE(parseTimedataProbe(message)) << message;
}

TEST(FeedRequest, AnInletRequestIsAnsweredWithTheFiveHeaderLines) {
    const std::string uid = "3f1c2a9e-8b7d-4e21-9a0f-5c6d7e8f9a0b";
    // Header names vary in case, one value is followed by a semicolon and a remark, and X-Unknown
    // is no known header; the request must parse in spite of all three, with 90000 read from
    // "90000 ; samples".
    const auto request =
        parseFeedRequest("LSL:streamfeed/110 " + uid +
                         "\r\nnative-byte-order: 1234\r\nMAX-BUFFER-LENGTH: 90000 ; samples\r\nMax-Chunk-Length: 32\r\n"
                         "Value-Size: 4\r\nHas-IEEE754-Floats: 1\r\nData-Protocol-Version: 110\r\n"
                         "X-Unknown: 7\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->uid, uid);
    EXPECT_EQ(request->maxBufferLength, 90000);
    const FeedAnswer answer = answerFeedRequest(*request, uid);
    EXPECT_TRUE(answer.accepted);
    EXPECT_EQ(answer.header,
              "LSL/110 200 OK\r\nUID: " + uid +
                  "\r\nByte-Order: 1234\r\nSuppress-Subnormals: 0\r\nData-Protocol-Version: 110\r\n\r\n");
}

// Without headers the request gets an empty uid, a buffer length of 0 and data version 110. An
// outlet accepts the empty uid whatever its own is, whereas a different non-empty uid gets a 404
// in the cases below.
TEST(FeedRequest, DefaultsWhenHeadersAreAbsent) {
    const auto request = parseFeedRequest("LSL:streamfeed/110\r\n\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->uid, "");
    EXPECT_EQ(request->maxBufferLength, 0);
    EXPECT_EQ(request->dataProtocolVersion, 110);
    EXPECT_TRUE(answerFeedRequest(*request, "u").accepted);
    // The command must carry its slash and version, and another command is not taken for a feed
    // request.
    EXPECT_FALSE(parseFeedRequest("LSL:streamfeed\r\n100 0\r\n"));
    EXPECT_FALSE(parseFeedRequest("LSL:fullinfo\r\n"));
}

struct AnswerCase {
    const char* label;
    const char* request;
    const char* header;
    bool accepted;
    friend void PrintTo(const AnswerCase& c, std::ostream* out) { *out << c.label; }
};

class FeedAnswerCases : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(FeedAnswerCases, RefusesWhatTheOutletCannotServe) {
    const auto request = parseFeedRequest(GetParam().request);
    ASSERT_TRUE(request);
    const FeedAnswer answer = answerFeedRequest(*request, "own-uid");
    EXPECT_EQ(answer.accepted, GetParam().accepted);
    // Compares just as many characters as the row gives, so a row can stop after the status code
    // or go on into the header lines.
    EXPECT_EQ(answer.header.substr(0, std::strlen(GetParam().header)), GetParam().header);
}

// The last row is the one accepted: an inlet without subnormal support is still served, but the
// answer switches Suppress-Subnormals to 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, FeedAnswerCases,
    ::testing::Values(
        AnswerCase{"OtherUid", "LSL:streamfeed/110 other-uid\r\n\r\n", "LSL/110 404 Not found", false},
        AnswerCase{"NewerVersion", "LSL:streamfeed/200 own-uid\r\n\r\n", "LSL/110 505 Version not supported", false},
        AnswerCase{"EightByteValues", "LSL:streamfeed/110 own-uid\r\nValue-Size: 8\r\n\r\n", "LSL/110 505", false},
        AnswerCase{"LegacyData", "LSL:streamfeed/110 own-uid\r\nData-Protocol-Version: 100\r\n\r\n", "LSL/110 505",
                   false},
        AnswerCase{"NoSubnormals", "LSL:streamfeed/110 own-uid\r\nSupports-Subnormals: 0\r\n\r\n",
                   "LSL/110 200 OK\r\nUID: own-uid\r\nByte-Order: 1234\r\nSuppress-Subnormals: 1\r\n", true}),
    [](const auto& test) { return std::string(test.param.label); });

std::string hex(const std::vector<std::byte>& bytes) {
    std::ostringstream out;
    // The width applies to one output only and is therefore set again for each byte. The cast is
    // needed because std::byte has no stream output, and the fill turns 2 into "02".
    for (const std::byte b : bytes) out << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(b);
    return out.str();
}

// Two samples of three channels are expected, each 1 + 8 + 3 * 4 = 21 bytes, with the same tag and
// timestamp but different values.
TEST(SampleCodec, TestPatternsMatchTheProtocolBytes) {
    EXPECT_EQ(hex(testPatterns(3)),
              "02c976be9f0c24fe4000008040"
              "0000a0c00000c040"
              "02c976be9f0c24fe4000000040"
              "000040c000008040");
}

// Numbers are written low byte first: 1.5 is 3fc00000 as a float and appears as 0000c03f.
TEST(SampleCodec, ASampleIsTagTimestampAndValues) {
    std::vector<std::byte> out;
    const float values[2] = {1.5F, -2.0F};
    appendSample(out, 2.0, values, 2);
    EXPECT_EQ(hex(out),
              "02"
              "0000000000000040"
              "0000c03f"
              "000000c0");
    // The computed size must agree with what was appended, here 1 + 8 + 2 * 4 = 17 bytes.
    EXPECT_EQ(out.size(), encodedSampleSize(2));
}

}  // namespace
}  // namespace ostrelle::lsl
