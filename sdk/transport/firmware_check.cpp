/*
 * Compares the headset's firmware version with the published one and tells the user when a newer
 * one exists. checkFirmwareVersion drives the rest: it fetches the manifest and cuts the version
 * text out of it, asks the headset for its own version, stores and announces that, and compares
 * the two part by part. The helpers report missing data as empty text instead of throwing. A
 * missing connection record does throw, and the connect procedure catches that and goes on.
 */
#include "transport/firmware_check.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "logging/logger.hpp"
#include "ostrelle_callbacks.h"
#include "records/connection.hpp"
#include "records/connection_table.hpp"
#include "records/notifications.hpp"
#include "transport/command_bytes.hpp"
#include "transport/listener.hpp"
#include "transport/process_setting.hpp"

// The bucket address this build fetches the manifest from; empty: no request is ever made.
#ifndef OSTRELLE_FIRMWARE_MANIFEST_URL
#define OSTRELLE_FIRMWARE_MANIFEST_URL ""
#endif

namespace ostrelle {
namespace {

// The address of overrideFirmwareManifestBase; nullopt: the build's.
ProcessSetting<std::optional<std::string>>& manifestBaseOverride() {
    // A function-local static is built at first use, once even when several threads arrive
    // together, and the whole process shares it.
    static ProcessSetting<std::optional<std::string>> base;
    return base;
}

std::string configuredManifestBase() { return manifestBaseOverride().get().value_or(OSTRELLE_FIRMWARE_MANIFEST_URL); }

}  // namespace

void overrideFirmwareManifestBase(std::optional<std::string> base) { manifestBaseOverride().set(std::move(base)); }

std::string firmwareManifestUrl() {
    // Works on a copy, from which all trailing slashes are removed, so a base with or without them
    // gives the same address.
    std::string base = configuredManifestBase();
    if (base.empty()) return {};
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + std::string(kFirmwareManifestPath);
}

std::string fetchFirmwareInfo() {
    const std::string url = firmwareManifestUrl();
    if (url.empty()) {
        logInfo("Firmware manifest address not configured; skipping the manifest fetch");
        return {};
    }
    const HttpResponse response = httpGet(ensureCurlGlobalInit(), url);
    if (!response.error.empty()) logInfo("Firmware manifest request failed: " + response.error);
    logDebug("HTTP Response Status: " + std::to_string(response.statusCode));
    logDebug("Firmware info fetched successfully from S3!");
    logTrace("Firmware info received");
    return response.body;
}

// The key is matched as exact text, with one space after the colon: "version": "2.10.3" gives
// 2.10.3, while the same entry without that space gives an empty result. The first match wins,
// wherever in the manifest it stands.
std::string latestVersionFromManifest(const std::string& manifest) {
    static constexpr std::string_view kEy = "\"version\": \"";
    const std::size_t at = manifest.find(kEy);
    if (at == std::string::npos) return {};
    const std::size_t start = at + kEy.size();
    const std::size_t end = manifest.find('"', start);
    return manifest.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Bytes outside the printable range are dropped, not treated as an end. An answer of 12 bytes
// ending in 31 2E 32 00 gives "1.2".
std::string extractFirmwareVersion(const std::vector<std::uint8_t>& answer) {
    constexpr std::size_t kVersionOffset = 8;
    if (answer.size() <= kVersionOffset) {
        logInfo("Response too short to contain version string");
        return {};
    }
    std::string version;
    for (auto byte = answer.begin() + kVersionOffset; byte != answer.end(); ++byte) {
        if (*byte >= 32 && *byte <= 126) version.push_back(static_cast<char>(*byte));
    }
    return version;
}

// Reads the leading number of each part: "1.x.3" gives 1, 0, 3 and "2b" gives 2. Empty text gives
// an empty list.
std::vector<std::int32_t> splitVersion(const std::string& version) {
    std::vector<std::int32_t> parts;
    std::istringstream stream(version);
    std::string part;
    while (std::getline(stream, part, '.')) {
        // strtol reads as std::stoi does; what it cannot read, or what does not fit an int, is 0.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(part.c_str(), &end, 10);
        // An end still at the start means that no number was read. ERANGE catches what overflows a
        // long, and the INT bounds catch what fits a long but not an int on platforms where long
        // is wider.
        const bool read = end != part.c_str() && errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
        parts.push_back(read ? static_cast<std::int32_t>(value) : 0);
    }
    return parts;
}

// Compares numbers, not text, from the left, and the first difference decides: "1.10" is newer
// than "1.9" because 10 is above 9. With the padding "1.2" equals "1.2.0".
int compareVersions(const std::string& a, const std::string& b) {
    std::vector<std::int32_t> left = splitVersion(a);
    std::vector<std::int32_t> right = splitVersion(b);
    const std::size_t length = std::max(left.size(), right.size());
    left.resize(length, 0);
    right.resize(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        if (left[i] < right[i]) return -1;
        if (left[i] > right[i]) return 1;
    }
    return 0;
}

void Listener::checkFirmwareVersion(const std::string& deviceId) {
    logInfo("Checking firmware version...");
    const std::string latest = latestVersionFromManifest(fetchFirmwareInfo());

    Connection* record = ConnectionTable::instance().find(deviceId);
    // The connect procedure catches this, shows the check as skipped and carries on.
    if (!record) throw std::runtime_error("No connection record for device " + deviceId);
    // The headset answers the version query on its RFCOMM command channel only.
    if (record->options.connectionType == ConnectionType::Ble) {
        logInfo("Skipping firmware version command (not supported for this connection type)");
        return;
    }

    const CommandResult answer = sendCommand(GET_FIRMWARE_VERSION_COMMAND);
    if (!answer) {
        logInfo("Failed to get firmware version from device");
        return;
    }
    const std::string current = extractFirmwareVersion(*answer);
    if (current.empty()) {
        logInfo("Could not parse firmware version from device response");
        return;
    }
    // Stored and announced before the comparison, so the headset's version is known whatever the
    // manifest gave.
    record->setFirmwareVersion(current);
    on_firmware_version_update(deviceId.c_str(), current.c_str());

    // Relies on compareVersions returning exactly -1, 0 or 1; default stands for 0, and another
    // negative value would be logged as up to date.
    switch (compareVersions(current, latest)) {
        case -1:
            logInfo("Firmware is outdated. Current: " + current + ", Latest: " + latest);
            notifyWarning("Firmware version " + latest + " is available");
            break;
        case 1:
            logInfo(
                "Device firmware is newer than latest public version (probably using a non public release). Current: " +
                current + ", Latest: " + latest);
            break;
        default: logInfo("Firmware version is up to date: " + current); break;
    }
    logInfo("Firmware version check completed successfully");
}

}  // namespace ostrelle
