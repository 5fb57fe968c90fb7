#include "transport/firmware_check.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <curl/curl.h>

#include "logging/logger.hpp"
#include "ostrelle_callbacks.h"
#include "records/connection.hpp"
#include "records/connection_table.hpp"
#include "records/notifications.hpp"
#include "transport/command_bytes.hpp"
#include "transport/listener.hpp"

// The bucket address this build fetches the manifest from; empty: no request is ever made.
#ifndef OSTRELLE_FIRMWARE_MANIFEST_URL
#define OSTRELLE_FIRMWARE_MANIFEST_URL ""
#endif

namespace ostrelle {
namespace {

// Where a transfer's body goes; the write callback refuses a block that would pass the bound.
struct BodySink {
    std::string body;
    std::size_t limit = 0;
    bool overflowed = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* userData) {
    auto* sink = static_cast<BodySink*>(userData);
    const std::size_t length = size * count;
    if (length > sink->limit - sink->body.size()) {
        sink->overflowed = true;
        return 0;  // anything short of length ends the transfer with CURLE_WRITE_ERROR
    }
    sink->body.append(data, length);
    return length;
}

std::string bodyTooLargeText(std::size_t limit) {
    return "Response body larger than " + std::to_string(limit) + " bytes";
}

using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// Sets every option of the request; the first option libcurl refuses is the answer, so a request
// that cannot be made safe is never made.
CURLcode configure(CURL* handle, const HttpClient& client, const std::string& url, BodySink& sink) {
    const long timeoutMs = static_cast<long>(client.timeout.count());
    const long connectMs = static_cast<long>(std::min(client.connectTimeout, client.timeout).count());
    const CURLcode results[] = {
        curl_easy_setopt(handle, CURLOPT_URL, url.c_str()),
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https"),
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L),
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https"),
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L),
        curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeoutMs),
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, connectMs),
        // Connection threads call this: no signals for time-outs.
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L),
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &appendBody),
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink),
        // Refuses at once a body whose announced length is over the bound.
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(client.maxBodyBytes)),
        // The system's certificate store (libcurl's default bundle on Linux).
        curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA)),
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L),
        curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L),
    };
    for (CURLcode result : results) {
        if (result != CURLE_OK) return result;
    }
#if OSTRELLE_TEST_OVERRIDES
    if (const char* caFile = std::getenv("OSTRELLE_TEST_CA_FILE"); caFile && *caFile) {
        if (CURLcode result = curl_easy_setopt(handle, CURLOPT_CAINFO, caFile); result != CURLE_OK) return result;
    }
#endif
    return CURLE_OK;
}

std::string configuredManifestBase() {
#if OSTRELLE_TEST_OVERRIDES
    // Set (even empty) in the environment, it replaces the build's address.
    if (const char* base = std::getenv("OSTRELLE_FIRMWARE_MANIFEST_URL")) return base;
#endif
    return OSTRELLE_FIRMWARE_MANIFEST_URL;
}

}  // namespace

const HttpClient& ensureCurlGlobalInit() {
    static const HttpClient client = [] {
        if (const CURLcode result = curl_global_init(CURL_GLOBAL_ALL); result == CURLE_OK) {
            std::atexit([] { curl_global_cleanup(); });
        } else {
            logInfo(std::string("Failed to initialize CURL globally: ") + curl_easy_strerror(result));
        }
        return HttpClient{};
    }();
    return client;
}

HttpResponse httpRequest(const HttpClient& client, const std::string& url) {
    ensureCurlGlobalInit();
    HttpResponse response;
    EasyHandle handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) {
        response.error = "Failed to initialize CURL";
        return response;
    }
    BodySink sink;
    sink.limit = client.maxBodyBytes;
    CURLcode result = configure(handle.get(), client, url, sink);
    if (result == CURLE_OK) result = curl_easy_perform(handle.get());
    if (result != CURLE_OK) {
        const bool tooLarge = sink.overflowed || result == CURLE_FILESIZE_EXCEEDED;
        response.error = tooLarge ? bodyTooLargeText(client.maxBodyBytes) : curl_easy_strerror(result);
        return response;
    }
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    response.statusCode = static_cast<std::int32_t>(status);
    response.body = std::move(sink.body);
    return response;
}

HttpResponse httpGet(const HttpClient& client, const std::string& url) { return httpRequest(client, url); }

std::string firmwareManifestUrl() {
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

std::string latestVersionFromManifest(const std::string& manifest) {
    static constexpr std::string_view key = "\"version\": \"";
    const std::size_t at = manifest.find(key);
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size();
    const std::size_t end = manifest.find('"', start);
    return manifest.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string extractFirmwareVersion(const std::vector<std::uint8_t>& answer) {
    constexpr std::size_t versionOffset = 8;
    if (answer.size() <= versionOffset) {
        logInfo("Response too short to contain version string");
        return {};
    }
    std::string version;
    for (auto byte = answer.begin() + versionOffset; byte != answer.end(); ++byte) {
        if (*byte >= 32 && *byte <= 126) version.push_back(static_cast<char>(*byte));
    }
    return version;
}

std::vector<std::int32_t> splitVersion(const std::string& version) {
    std::vector<std::int32_t> parts;
    std::istringstream stream(version);
    std::string part;
    while (std::getline(stream, part, '.')) {
        // strtol reads as std::stoi does; what it cannot read, or what does not fit an int, is 0.
        errno = 0;
        char* end = nullptr;
        const long value = std::strtol(part.c_str(), &end, 10);
        const bool read = end != part.c_str() && errno != ERANGE && value >= INT_MIN && value <= INT_MAX;
        parts.push_back(read ? static_cast<std::int32_t>(value) : 0);
    }
    return parts;
}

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
    record->setFirmwareVersion(current);
    on_firmware_version_update(deviceId.c_str(), current.c_str());

    switch (compareVersions(current, latest)) {
    case -1:
        logInfo("Firmware is outdated. Current: " + current + ", Latest: " + latest);
        notifyWarning("Firmware version " + latest + " is available");
        break;
    case 1:
        logInfo("Device firmware is newer than latest public version (probably using a non public release). Current: " +
                current + ", Latest: " + latest);
        break;
    default:
        logInfo("Firmware version is up to date: " + current);
        break;
    }
    logInfo("Firmware version check completed successfully");
}

}  // namespace ostrelle
