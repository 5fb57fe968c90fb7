// The flat interfaces' guard with what a body may throw, a standard exception or anything else, through
// each kind of entry point: the real device and logger functions over a device API or logger whose
// every call throws, and the guard's flavours for a function that returns a pointer or nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "c_boundary.hpp"
#include "device_api.h"
#include "device_api/device_api_impl.hpp"
#include "logger_api.h"
#include "logging/logger_api.hpp"

namespace {

using Raise = std::function<void()>;

// Does not derive from std::exception, so a handler for that type misses it and only a catch-all
// handler stops it.
struct NotAnException {};

// A device API whose every operation throws what the test chose.
class ThrowingDeviceApi : public ostrelle::DeviceApi {
public:
    explicit ThrowingDeviceApi(Raise raise) : raise_(std::move(raise)) {}
    // Each override passes its own return type to fail, so whichever method an entry point calls,
    // the chosen exception is thrown there.
    std::vector<ostrelle::DeviceInfo> getDevices() override { return fail<std::vector<ostrelle::DeviceInfo>>(); }
    std::optional<ostrelle::DeviceInfo> getDevice(const char*) override {
        return fail<std::optional<ostrelle::DeviceInfo>>();
    }
    bool connect(const char*, ostrelle::ConnectOptions) override { return fail<bool>(); }
    bool disconnect(const char*) override { return fail<bool>(); }
    bool startRecording(const char*, const char*, const char*) override { return fail<bool>(); }
    bool stopRecording(const char*) override { return fail<bool>(); }
    bool subscribe(const char*, std::function<void(const std::vector<std::shared_ptr<ostrelle::Packet>>&)>) override {
        return fail<bool>();
    }
    bool watchStatus(const char*, std::function<void(const std::string&)>) override { return fail<bool>(); }
    bool setModuleDirectory(const char*) override { return fail<bool>(); }
    bool setProtocol(const char*, const char*) override { return fail<bool>(); }
    std::vector<std::uint8_t> runCommand(const char*, const char*, const std::vector<std::uint8_t>&) override {
        return fail<std::vector<std::uint8_t>>();
    }
    bool subscribeToEvent(const char*, const char*, std::function<void(const std::string&)>) override {
        return fail<bool>();
    }
    bool unsubscribeFromEvent() override { return fail<bool>(); }

private:
    template <class Result>
    Result fail() {
        // Expected to throw. The line below gives the template a value to return for each result
        // type: false, an empty vector or an empty optional.
        raise_();
        return Result{};
    }
    Raise raise_;
};

// Its methods would return true and "INFO" if raise_ did not throw, which the entry points would
// see as success and so fail the test.
class ThrowingLoggerApi : public ostrelle::LoggerApi {
public:
    explicit ThrowingLoggerApi(Raise raise) : raise_(std::move(raise)) {}
    bool setLogLevel(const char*) override {
        raise_();
        return true;
    }
    std::string getLogLevel() override {
        raise_();
        return "INFO";
    }

private:
    Raise raise_;
};

// The conversion to the base comes first so that the handle holds the address of the DeviceApi
// part. A reinterpret_cast straight from the derived pointer would not adjust the address.
DeviceApiHandle handleOf(ThrowingDeviceApi& api) {
    return reinterpret_cast<DeviceApiHandle>(static_cast<ostrelle::DeviceApi*>(&api));
}

LoggerApiHandle handleOf(ThrowingLoggerApi& api) { return static_cast<ostrelle::LoggerApi*>(&api); }

// function is also the name expected on standard error, so it has to match what the guard prints,
// letter for letter.
struct EntryPoint {
    const char* function;
    // Calls the entry point so that its body throws raise's exception; true when the function's
    // documented failure value came back and its out-parameters were left alone.
    std::function<bool(const Raise& raise)> failsAsDocumented;
};

// Out-parameters point here before a call and are compared by address afterwards, so any write to
// them shows. It is an array because they are char*, which a string literal does not convert to in
// C++.
char untouched[] = "untouched";

const EntryPoint kEntryPoints[] = {
    {"device_api_disconnect",
     [](const Raise& raise) {
         // The API object lives for one call only, so nothing carries over between combinations.
         ThrowingDeviceApi api(raise);
         return !device_api_disconnect(handleOf(api), "02:0E:57:00:00:01");
     }},
    {"device_api_get_devices",
     [](const Raise& raise) {
         ThrowingDeviceApi api(raise);
         char* json = untouched;
         // No real text has length -1, so even a written 0 would be noticed.
         int32_t length = -1;
         return !device_api_get_devices(handleOf(api), &json, &length) && json == untouched && length == -1;
     }},
    {"device_api_run_command",
     [](const Raise& raise) {
         ThrowingDeviceApi api(raise);
         char* result = untouched;
         return !device_api_run_command(handleOf(api), "02:0E:57:00:00:01", "get_battery", nullptr, &result) &&
                result == untouched;
     }},
    {"logger_api_get_level",
     [](const Raise& raise) {
         ThrowingLoggerApi api(raise);
         char* level = untouched;
         return !logger_api_get_level(handleOf(api), &level) && level == untouched;
     }},
    {"logger_api_set_level",
     [](const Raise& raise) {
         ThrowingLoggerApi api(raise);
         return !logger_api_set_level(handleOf(api), "DEBUG");
     }},
    {"a function returning a pointer",
     [](const Raise& raise) {
         // The cast gives the fallback the type const char*, the same as the body's result; a bare
         // nullptr would have a type of its own.
         const char* text = ostrelle::guarded("a function returning a pointer", static_cast<const char*>(nullptr), [&] {
             raise();
             return "made";
         });
         return text == nullptr;
     }},
    {"a function returning nothing",
     [](const Raise& raise) {
         // With no return value to look at, the flag shows that the body ran, and reaching the
         // return shows that the exception was stopped.
         bool ranToTheThrow = false;
         ostrelle::guarded("a function returning nothing", [&] {
             ranToTheThrow = true;
             raise();
         });
         return ranToTheThrow;
     }},
};

struct Thrown {
    const char* label;
    Raise raise;
    // With "link gone" thrown in device_api_disconnect the whole output is "Exception in
    // device_api_disconnect: link gone" and a line feed. Values that are not standard exceptions
    // have no message, so only the line feed follows the name.
    const char* standardErrorAfterName;  // what follows "<prefix><function>" on standard error
    bool standard;
};

const Thrown kThrown[] = {
    {"Int", [] { throw 42; }, "\n", false},
    {"PlainStruct", [] { throw NotAnException{}; }, "\n", false},
    {"RuntimeError", [] { throw std::runtime_error("link gone"); }, ": link gone\n", true},
    {"InvalidArgument", [] { throw std::invalid_argument("no such level"); }, ": no such level\n", true},
};

// Seven entry points combined with four thrown values give 28 tests.
class CBoundaryGuard : public ::testing::TestWithParam<std::tuple<EntryPoint, Thrown>> {};

TEST_P(CBoundaryGuard, ReturnsTheFailureValueAndNamesTheFunctionOnStandardError) {
    const auto& [entry, thrown] = GetParam();
    testing::internal::CaptureStderr();
    bool failedAsDocumented = false;
    // An exception that escapes is reported here and leaves failedAsDocumented false, so the check
    // below fails as well.
    EXPECT_NO_THROW(failedAsDocumented = entry.failsAsDocumented(thrown.raise));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(failedAsDocumented);
    const std::string prefix = thrown.standard ? "Exception in " : "Unknown exception in ";
    // Compared as a whole, so a second report or any extra output fails too.
    EXPECT_EQ(errors, prefix + entry.function + thrown.standardErrorAfterName);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CBoundaryGuard,
                         ::testing::Combine(::testing::ValuesIn(kEntryPoints), ::testing::ValuesIn(kThrown)),
                         [](const auto& test) {
                             // GoogleTest allows only letters, digits and underscores in such
                             // names, so "a function returning a pointer" with "Int" becomes
                             // "a_function_returning_a_pointer_Int".
                             std::string name =
                                 std::string(std::get<0>(test.param).function) + "_" + std::get<1>(test.param).label;
                             for (char& c : name) {
                                 // The cast matters because isalnum is undefined for negative char
                                 // values.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// The fallback -1 and the body's 7 differ, so a guard that returned its fallback would be caught,
// as would one that wrote a report without an exception.
TEST(CBoundaryGuard, PassesTheBodysResultThroughWhenNothingIsThrown) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(ostrelle::guarded("f", -1, [] { return 7; }), 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
