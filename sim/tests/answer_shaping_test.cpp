// A headset's answer with each answer switch, on exact bytes: withhold, fail, wrong id in each answer form,
// truncate, split (never over GATT), duplicate and the delays.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ostrelle_sim/answer_shaping.hpp"

namespace ostrelle::sim {
namespace {

using namespace std::chrono_literals;
using Copies = std::vector<std::vector<Bytes>>;

constexpr CommandKey kKey = 0x0314;
// Ten bytes long, which the cases below rely on: halves are five and five, and a split at 10 falls
// on the end.
const Bytes kSuccess{0xFF, 0x03, 0x00, 0x03, 0x09, 0x9A, 0x03, 0x14, 0xF1, 0x2A};
const Bytes kFailure{0xFF, 0x03, 0x00, 0x02, 0x09, 0x9A, 0x03, 0x14, 0xF0};

struct ShapeCase {
    const char* label;
    std::function<void(Faults&)> set;
    AnswerForm form;
    // The outer list holds one entry for each copy sent, the inner one its pieces in order; an
    // empty outer list means nothing is sent.
    Copies copies;
    bool headsetHasAnAnswer = true;
    // GoogleTest finds this by argument-dependent lookup and prints the label instead of the
    // object's raw bytes.
    friend void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.label; }
};

// The subscript creates the command's entry when there is none, so a case sets just the switches
// it is about.
void shape(Faults& faults, const std::function<void(AnswerShape&)>& set) { set(faults.answers[kKey]); }

// Every form gets the same ten bytes, so only the place of the overwritten id differs: bytes 6 and
// 7 when framed, 2 and 3 over GATT, and byte 1 alone in the two-byte form, where 0xF702 leaves
// 0x02.
const ShapeCase kShapeCases[] = {
    {"Untouched", [](Faults&) {}, AnswerForm::Framed, {{kSuccess}}},
    {"Withheld", [](Faults& f) { f.withhold.keys.insert(kKey); }, AnswerForm::Framed, {}},
    {"WithheldByShape", [](Faults& f) { shape(f, [](AnswerShape& s) { s.withhold = true; }); }, AnswerForm::Gatt, {}},
    {"WithholdingAnotherCommand", [](Faults& f) { f.withhold.keys.insert(0x0332); }, AnswerForm::Framed, {{kSuccess}}},
    {"Failed", [](Faults& f) { f.fail.all = true; }, AnswerForm::Framed, {{kFailure}}},
    {"NoAnswerOfItsOwnEvenWhenFailed", [](Faults& f) { f.fail.all = true; }, AnswerForm::Framed, {}, false},
    {"WrongIdFramed",
     [](Faults& f) { shape(f, [](AnswerShape& s) { s.wrongId = 0x0332; }); },
     AnswerForm::Framed,
     {{{0xFF, 0x03, 0x00, 0x03, 0x09, 0x9A, 0x03, 0x32, 0xF1, 0x2A}}}},
    {"WrongIdGatt",
     [](Faults& f) { shape(f, [](AnswerShape& s) { s.wrongId = 0x0332; }); },
     AnswerForm::Gatt,
     {{{0xFF, 0x03, 0x03, 0x32, 0x09, 0x9A, 0x03, 0x14, 0xF1, 0x2A}}}},
    {"WrongIdTwoByteLowByte",
     [](Faults& f) { shape(f, [](AnswerShape& s) { s.wrongId = 0xF702; }); },
     AnswerForm::TwoByte,
     {{{0xFF, 0x02, 0x00, 0x03, 0x09, 0x9A, 0x03, 0x14, 0xF1, 0x2A}}}},
    {"Truncated",
     [](Faults& f) { shape(f, [](AnswerShape& s) { s.truncate = 4; }); },
     AnswerForm::Framed,
     {{{0xFF, 0x03, 0x00, 0x03}}}},
    {"SplitAt",
     [](Faults& f) { shape(f, [](AnswerShape& s) { s.splitAt = 3; }); },
     AnswerForm::TwoByte,
     {{{0xFF, 0x03, 0x00}, {0x03, 0x09, 0x9A, 0x03, 0x14, 0xF1, 0x2A}}}},
    {"SplitBeyondTheEndStaysWhole",
     [](Faults& f) { shape(f, [](AnswerShape& s) { s.splitAt = 10; }); },
     AnswerForm::Framed,
     {{kSuccess}}},
    {"SplitInHalves",
     [](Faults& f) { f.splitResponses = true; },
     AnswerForm::Framed,
     {{{0xFF, 0x03, 0x00, 0x03, 0x09}, {0x9A, 0x03, 0x14, 0xF1, 0x2A}}}},
    {"NeverSplitOverGatt", [](Faults& f) { f.splitResponses = true; }, AnswerForm::Gatt, {{kSuccess}}},
    {"DuplicatedAfterTruncateAndSplit",
     [](Faults& f) {
         // The order shows in the pieces: cutting to four bytes first gives halves of two and two,
         // and the second copy repeats both pieces.
         f.splitResponses = true;
         shape(f, [](AnswerShape& s) {
             s.truncate = 4;
             s.duplicate = true;
         });
     },
     AnswerForm::Framed,
     {{{0xFF, 0x03}, {0x00, 0x03}}, {{0xFF, 0x03}, {0x00, 0x03}}}},
};

class AnswerShaping : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(AnswerShaping, GivesTheCopiesInTheirPieces) {
    const ShapeCase& c = GetParam();
    Faults faults;
    c.set(faults);
    // The failure answer is passed in each case, also where the headset has none of its own, so it
    // must not be sent just because it is there.
    const AnswerPlan plan = shapeAnswer(faults, kKey, c.form,
                                        c.headsetHasAnAnswer ? std::optional<Bytes>(kSuccess) : std::nullopt, kFailure);
    // Compares the number of copies and the piece boundaries as well as the bytes.
    EXPECT_EQ(plan.copies, c.copies);
    EXPECT_TRUE(plan.injections.empty());
}

INSTANTIATE_TEST_SUITE_P(Switches, AnswerShaping, ::testing::ValuesIn(kShapeCases),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(AnswerShapingDelay, ACommandsOwnDelayReplacesTheGlobalOneAndThePauseFollowsTheSwitch) {
    Faults faults;
    faults.responseDelay = 250ms;
    faults.splitPause = 40ms;
    EXPECT_EQ(shapeAnswer(faults, kKey, AnswerForm::Framed, kSuccess, kFailure).delay, 250ms);
    // Five milliseconds wins over the global 250 and is not added to it; the pause has no such
    // override here and stays 40.
    faults.answers[kKey].delay = 5ms;
    const AnswerPlan plan = shapeAnswer(faults, kKey, AnswerForm::Framed, kSuccess, kFailure);
    EXPECT_EQ(plan.delay, 5ms);
    EXPECT_EQ(plan.pause, 40ms);
    faults.withhold.all = true;
    EXPECT_EQ(shapeAnswer(faults, kKey, AnswerForm::Framed, kSuccess, kFailure).delay, 5ms)
        << "a withheld answer keeps its moment";
}

}  // namespace
}  // namespace ostrelle::sim
