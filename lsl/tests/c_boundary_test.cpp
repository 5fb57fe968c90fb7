// The LSL flavour of the flat interface's guard with what a body may throw, a standard exception or
// anything else, through each kind of entry point: one that returns an error code, one that returns a
// handle, one that returns nothing. The failure value comes back, lsl_last_error says what happened
// and nothing escapes.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>

#include "lsl_boundary.hpp"
#include "lsl_c.h"

namespace ostrelle_test::lsl {
namespace {

using Raise = std::function<void()>;

struct NotAnException {};

struct EntryKind {
    const char* label;
    // Runs a guarded body that throws raise's exception; the code the caller got (lsl_no_error for an
    // entry point without one) or -100 when the documented failure value did not come back.
    std::function<int32_t(const Raise& raise)> codeAfterFailure;
    bool returnsCode;
};

constexpr int32_t kWrongValue = -100;

const EntryKind kEntryKinds[] = {
    {"ErrorCode",
     [](const Raise& raise) {
         return ostrelle::lsl::guardedCode([&] {
             raise();
             return int32_t{lsl_no_error};
         });
     },
     true},
    {"Handle",
     [](const Raise& raise) {
         int made = 0;  // stands for an outlet the body would have made
         const lsl_outlet outlet = ostrelle::lsl::guarded(lsl_outlet{nullptr}, [&] {
             raise();
             return reinterpret_cast<lsl_outlet>(&made);
         });
         return outlet == nullptr ? int32_t{lsl_no_error} : kWrongValue;
     },
     false},
    {"Nothing",
     [](const Raise& raise) {
         bool ranToTheThrow = false;
         ostrelle::lsl::guarded([&] {
             ranToTheThrow = true;
             raise();
         });
         return ranToTheThrow ? int32_t{lsl_no_error} : kWrongValue;
     },
     false},
};

struct Thrown {
    const char* label;
    Raise raise;
    int32_t code;
    const char* lastError;
};

const Thrown kThrown[] = {
    {"Int", [] { throw 42; }, lsl_internal_error, "unknown exception"},
    {"PlainStruct", [] { throw NotAnException{}; }, lsl_internal_error, "unknown exception"},
    {"RuntimeError", [] { throw std::runtime_error("no free port"); }, lsl_internal_error, "no free port"},
    {"InvalidArgument", [] { throw std::invalid_argument("needs a name"); }, lsl_argument_error, "needs a name"},
};

class LslBoundaryGuard : public ::testing::TestWithParam<std::tuple<EntryKind, Thrown>> {};

TEST_P(LslBoundaryGuard, ReturnsTheFailureValueAndRecordsTheLastError) {
    const auto& [entry, thrown] = GetParam();
    ostrelle::lsl::recordError("");
    int32_t code = kWrongValue;
    EXPECT_NO_THROW(code = entry.codeAfterFailure(thrown.raise));
    EXPECT_EQ(code, entry.returnsCode ? thrown.code : int32_t{lsl_no_error});
    EXPECT_STREQ(lsl_last_error(), thrown.lastError);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, LslBoundaryGuard,
                         ::testing::Combine(::testing::ValuesIn(kEntryKinds), ::testing::ValuesIn(kThrown)),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).label) + "_" + std::get<1>(test.param).label;
                         });

TEST(LslBoundaryGuard, ASucceedingBodyKeepsItsResultAndTheLastError) {
    ostrelle::lsl::recordError("earlier failure");
    EXPECT_EQ(ostrelle::lsl::guardedCode([] { return int32_t{lsl_timeout_error}; }), lsl_timeout_error);
    EXPECT_EQ(ostrelle::lsl::guarded(int32_t{0}, [] { return int32_t{1}; }), 1);
    EXPECT_STREQ(lsl_last_error(), "earlier failure");
}

}  // namespace
}  // namespace ostrelle_test::lsl
