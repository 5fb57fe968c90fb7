#pragma once
// What the device API tests check of a recording: the rows the page received and the rows the file
// holds in one comparable form, and a detach that must return.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "device_api.h"
#include "device_api/tests/device_api_fixture.hpp"
#include "ostrelle_test/file_text.hpp"
#include "ostrelle_test/recorded_callbacks.hpp"
#include "records/connection_table.hpp"
#include "streamers/streamer.hpp"

namespace ostrelle::scenario {

// How long a detach may take before the test calls it hung: a bound, not a speed.
inline constexpr auto kDetachBound = std::chrono::seconds(20);

// What the page received and what the file holds, in one comparable form: the row text the packet
// gives in the recording file, without the Interpolated column.

inline std::string floatText(const nlohmann::json& value) {
    // The page gets the packet's 32-bit float widened to 64 bits; the file writes the float with six
    // significant digits.
    char text[64];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(static_cast<float>(value.get<double>())));
    return text;
}

// The row of one page packet, in the column order of the family's CSV header (without LSL counter).
inline std::string rowOfPagePacket(const nlohmann::json& packet) {
    std::string row =
        packet.at("bluetoothTimestamp").get<std::string>() + "," + packet.at("epochTimestamp").get<std::string>() + ",";
    const bool mainModel = packet.contains("counter");
    if (mainModel) {
        row += std::to_string(packet.at("csvCumulativeCounter").get<std::int64_t>()) + "," +
               std::to_string(packet.at("counter").get<std::int64_t>()) + ",";
    } else {
        row += std::to_string(packet.at("timestampOffset").get<std::int64_t>()) + "," +
               std::to_string(packet.at("eventMarker").get<std::int64_t>()) + ",";
    }
    row += floatText(packet.at("ref")) + "," + floatText(packet.at("drl"));
    for (int channel = 1; channel <= 12; ++channel) {
        const std::string key = "ch" + std::to_string(channel) + "RawEEG";
        if (packet.contains(key)) row += "," + floatText(packet.at(key));  // fewer channels in some families
    }
    if (!mainModel) {
        for (const char* key :
             {"accelerometerX", "accelerometerY", "accelerometerZ", "gyroscopeX", "gyroscopeY", "gyroscopeZ"}) {
            row += "," + std::to_string(packet.at(key).get<std::int64_t>());
        }
        // The six-channel family's heart-beat interval and contact microphones.
        for (const char* key : {"heartRate", "contactMicrophoneCh1", "contactMicrophoneCh2"}) {
            if (packet.contains(key)) row += "," + floatText(packet.at(key));
        }
        row += "," + std::to_string(packet.at("checksum").get<std::int64_t>());
    }
    return row;
}

// Every packet the page received for the device, in the order it received them.
inline std::vector<std::string> pageRows(const std::string& deviceId) {
    std::vector<std::string> rows;
    for (const auto& call : ostrelle_test::RecordedCallbacks::instance().callsTo("on_device_data_update")) {
        if (call.deviceId != deviceId) continue;
        for (const auto& packet : nlohmann::json::parse(call.text)) {
            if (packet.contains("packetType")) continue;  // not a data row of a raw session
            rows.push_back(rowOfPagePacket(packet));
        }
    }
    return rows;
}

inline std::size_t pageBatchCount(const std::string& deviceId) {
    std::size_t count = 0;
    for (const auto& call : ostrelle_test::RecordedCallbacks::instance().callsTo("on_device_data_update")) {
        if (call.deviceId == deviceId) ++count;
    }
    return count;
}

inline bool waitForPageData(const std::string& deviceId) {
    const std::size_t before = pageBatchCount(deviceId);
    return waitUntil([&] { return pageBatchCount(deviceId) > before; });
}

struct Recording {
    std::string header;
    std::vector<std::string> rows;   // without the Interpolated column
    std::vector<std::string> marks;  // the Interpolated column: "yes" or "no"
};

// The one recording file in the folder, its rows split from their Interpolated column.
inline std::optional<Recording> readRecording(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::exists(folder)) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    }
    if (files.size() != 1) {
        ADD_FAILURE() << files.size() << " recording files in " << folder;
        return std::nullopt;
    }
    const auto lines = ostrelle_test::readLines(files[0].string());
    if (lines.empty()) {
        ADD_FAILURE() << "empty recording file " << files[0];
        return std::nullopt;
    }
    Recording recording;
    recording.header = lines[0];
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto comma = lines[i].rfind(',');
        recording.rows.push_back(lines[i].substr(0, comma));
        recording.marks.push_back(comma == std::string::npos ? "" : lines[i].substr(comma + 1));
    }
    return recording;
}

// The file's rows are one unbroken run of what the page received: no packet of the run is missing
// from the file and none is there twice.
inline ::testing::AssertionResult rowsAreARunOfThePage(const std::vector<std::string>& rows,
                                                       const std::vector<std::string>& page) {
    if (rows.empty()) return ::testing::AssertionFailure() << "the recording has no rows";
    std::size_t start = 0;
    while (start < page.size() && page[start] != rows[0]) ++start;
    if (start == page.size()) {
        return ::testing::AssertionFailure() << "the first row never reached the page: " << rows[0];
    }
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::size_t at = start + k;
        if (at < page.size() && page[at] == rows[k]) continue;
        auto failure = ::testing::AssertionFailure();
        failure << "row " << k + 1 << " of " << rows.size() << " differs from page packet " << at << ": ";
        if (at >= page.size()) {
            failure << "the file goes on past what the page received";
        } else if (k > 0 && rows[k] == rows[k - 1]) {
            failure << "the row before was written twice";
        } else if (at + 1 < page.size() && page[at + 1] == rows[k]) {
            failure << "a packet the page received is missing from the file";
        }
        return failure << "\n  file: " << rows[k] << "\n  page: " << (at < page.size() ? page[at] : "(none)");
    }
    return ::testing::AssertionSuccess();
}

// Detaches on a thread of its own; nothing when the call has not returned within the bound.
inline std::optional<bool> detachWithin(DeviceApiHandle api, const std::string& deviceId, std::chrono::seconds bound) {
    auto done = std::make_shared<std::promise<bool>>();
    auto result = done->get_future();
    std::thread detaching([api, deviceId, done] { done->set_value(device_api_disconnect(api, deviceId.c_str())); });
    if (result.wait_for(bound) != std::future_status::ready) {
        detaching.detach();
        return std::nullopt;
    }
    detaching.join();
    return result.get();
}

// A detach that did not return leaves threads the process cannot end: report it and stop here.
inline void requireDetached(DeviceApiHandle api, const std::string& deviceId) {
    const std::optional<bool> detached = detachWithin(api, deviceId, kDetachBound);
    if (!detached) {
        ADD_FAILURE() << "SDK hang: device_api_disconnect(" << deviceId << ") did not return within "
                      << kDetachBound.count() << " s";
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_TRUE(*detached) << "the detach of " << deviceId << " failed";
}

inline std::vector<std::string> streamerNames(const std::string& deviceId) {
    std::vector<std::string> names;
    for (const auto& streamer : ConnectionTable::instance().copyStreamers(deviceId)) {
        names.push_back(streamer ? streamer->name : "(null)");
    }
    return names;
}

inline std::string optionsFor(const char* protocol, const std::string& more = "") {
    return std::string(R"({"protocol":")") + protocol + R"(","enableInterpolation":true)" + more + "}";
}

}  // namespace ostrelle::scenario
