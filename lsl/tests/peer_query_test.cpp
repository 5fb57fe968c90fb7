/*
 * Runs isBoundedQuery over a table of query strings and compares each verdict with the expected
 * one. A row holds a label, the query and whether it should pass; a single parameterized body
 * checks them all, and the label becomes the end of the test's name. Two helpers build the queries
 * that are nested or repeated too much to write out.
 */
#include <gtest/gtest.h>

#include <string>

#include "peer_query.hpp"

namespace ostrelle::lsl {
namespace {

// count(//*[...]) nested levels deep: each level multiplies the cost by the size of the document.
std::string nestedCounts(int levels) {
    std::string query = "count(//*)";
    for (int i = 1; i < levels; ++i) query = "count(//*[" + query + ">0])";
    return query + ">0";
}

std::string repeated(const std::string& unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

struct BoundCase {
    const char* label;
    std::string query;
    bool bounded;
    // GoogleTest finds this by argument lookup and prints the label in place of the whole
    // parameter.
    friend void PrintTo(const BoundCase& c, std::ostream* out) { *out << c.label; }
};

class PeerQuery : public ::testing::TestWithParam<BoundCase> {};

// The query is streamed into the message because the printed parameter shows only the label.
TEST_P(PeerQuery, EvaluatesOnlyShortFlatQueries) {
    EXPECT_EQ(isBoundedQuery(GetParam().query), GetParam().bounded) << GetParam().query;
}

// Puts the Recovery query above 400 bytes, so a byte limit lowered too far fails that case.
const std::string kLongName(400, 'n');

// TooLong takes its length from maxBytes itself: name='' adds 7 bytes, so the query exceeds the
// limit by 7 whatever it is set to. Labels must stay unique and free of spaces and punctuation,
// since they become test names.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeerQuery,
    ::testing::Values(
        // what consumers send
        BoundCase{"Empty", "", true}, BoundCase{"Name", "name='X'", true},
        BoundCase{"TypeAndSource", "type='EEG' and source_id='Y'", true},
        BoundCase{"SessionAndAlternatives", "session_id='default' and (name='a' or name='b')", true},
        BoundCase{"Recovery",
                  "channel_count='16' and name='" + kLongName +
                      "' and type='EEG' and source_id='s' and channel_format='float32'",
                  true},
        BoundCase{"PathIntoTheDescription", "session_id='x' and desc/channels/channel[2]/label='eeg2'", true},
        BoundCase{"PredicateOnAField", "desc/channels/channel[label='eeg1']/type='EEG'", true},
        // what only a hostile or broken peer sends
        BoundCase{"TwoNestedCounts", nestedCounts(2), true}, BoundCase{"ThreeNestedCounts", nestedCounts(3), false},
        BoundCase{"FiveNestedCounts", nestedCounts(5), false},
        BoundCase{"TooLong", "name='" + std::string(PeerQueryBound{}.maxBytes, 'n') + "'", false},
        BoundCase{"Axis", "count(//*[count(following::*)>0])>0", false},
        BoundCase{"ManySteps", "count(" + repeated("//*", 9) + ")>0", false},
        BoundCase{"ManyStepsInAPredicate", "count(*[count(//*//*|.)>0])>0", false},
        BoundCase{"ClosedBeforeOpened", "name='X']", false},
        // brackets, slashes, bars and colons inside literals are text
        BoundCase{"MarkupInLiterals", "name='[[[a]]]//|::' and type=\"[[b]]//|::\"", true}),
    [](const auto& test) { return std::string(test.param.label); });

}  // namespace
}  // namespace ostrelle::lsl
