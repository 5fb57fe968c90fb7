/*
 * Checks the reading of a JSON device list into Device records and the writing of one record back
 * to JSON. Accepted input is compared record by record, while refused input must throw
 * DeviceListError, in the table's cases with an exact message. A single bad record makes the whole
 * list fail, so a caller never gets part of one.
 */
#include "commands/device_list_reader.hpp"

#include <gtest/gtest.h>

using namespace ostrelle::shell;

namespace {

// Filled by position, in the same order as the six texts of the array form: id, name, status,
// protocol, connection_state, os_status.
const Device kStrova{"02:0E:57:00:00:21", "Strova", "connected", "ProtocolStrova", "", "Connected"};

TEST(DeviceListReader, ReadsObjectsInAnyMemberOrderAndSixTextArrays) {
    // The members stand in reverse order, and the unknown member "extra" is skipped together with
    // its nested content.
    EXPECT_EQ(parseDeviceList(R"([{"os_status":"Connected","connection_state":"","protocol":"ProtocolStrova",
                                   "status":"connected","name":"Strova","id":"02:0E:57:00:00:21","extra":{"a":[1]}}])"),
              std::vector<Device>{kStrova});
    // White space is allowed before the closing bracket and after it. The tab, carriage return and
    // line feed need an ordinary literal, since a raw one would keep the backslashes.
    EXPECT_EQ(parseDeviceList(R"([["02:0E:57:00:00:21","Strova","connected","ProtocolStrova","","Connected"]] )"
                              "\t\r\n"),
              std::vector<Device>{kStrova});
    EXPECT_EQ(parseDeviceList("[]"), std::vector<Device>{});
    EXPECT_EQ(toJson(kStrova).dump(),
              R"({"id":"02:0E:57:00:00:21","name":"Strova","status":"connected","protocol":"ProtocolStrova",)"
              R"("connection_state":"","os_status":"Connected"})");
}

TEST(DeviceListReader, RefusesTheWholeListForAnyBadRecord) {
    const std::string good =
        R"({"id":"i","name":"n","status":"s","protocol":"p","connection_state":"","os_status":"o"})";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"([{"id":"i","name":5,"status":"s","protocol":"p","connection_state":"","os_status":"o"}])",
         "invalid type: number, expected a string for field `name` of struct Device"},
        {R"([{"id":"i","name":"n","status":"s","protocol":"p","connection_state":""}])",
         "missing field `os_status` in struct Device"},
        {R"([{"id":"i","id":"j","name":"n","status":"s","protocol":"p","connection_state":"","os_status":"o"}])",
         "duplicate field `id` in struct Device"},
        {"[" + good + R"(,["i","n","s","p",""]])", "invalid length 5, expected struct Device with 6 elements"},
        {"[" + good + ",7]", "invalid type: number, expected struct Device"},
        {good, "invalid type: object, expected a list of struct Device"},
    };
    for (const auto& [text, message] : cases) {
        try {
            parseDeviceList(text);
            // Reached only when the parser did not throw; without it, wrongly accepted text would
            // pass unnoticed.
            ADD_FAILURE() << "accepted " << text;
        } catch (const DeviceListError& error) {
            EXPECT_EQ(error.what(), message) << text;
        }
    }
    EXPECT_THROW(parseDeviceList("[" + good + "] x"), DeviceListError);
    EXPECT_THROW(parseDeviceList("[" + good), DeviceListError);
    // A repeated member the record does not use is ignored like the member itself.
    EXPECT_NO_THROW(parseDeviceList(
        R"([{"x":1,"x":2,"id":"i","name":"n","status":"s","protocol":"p","connection_state":"","os_status":"o"}])"));
}

}  // namespace
