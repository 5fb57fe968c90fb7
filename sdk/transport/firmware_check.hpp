#pragma once
// The firmware check of a connecting main model: the process-wide HTTPS client, the fetch of the
// published firmware manifest, and the version texts of the manifest and of the headset.
// Listener::checkFirmwareVersion (declared in transport/listener.hpp) is defined with these.
//
// Requests are HTTPS only, follow redirects only to HTTPS, verify the peer and its host name, and
// are bounded in time and in body size. The manifest's base address is a build setting
// (OSTRELLE_FIRMWARE_MANIFEST_URL); a build without one never asks the network.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle {

// Settings of every request. The process-wide client is made by ensureCurlGlobalInit; tests may
// build their own (httpRequest makes sure libcurl is initialised first).
struct HttpClient {
    std::chrono::milliseconds timeout{5000};         // whole request
    std::chrono::milliseconds connectTimeout{3000};  // TCP and TLS handshake, never above timeout
    std::size_t maxBodyBytes = 1024 * 1024;          // a longer body fails the transfer
};

struct HttpResponse {
    std::int32_t statusCode = 0;  // 0 when no answer was received
    std::string body;             // as received; empty for a failed transfer
    std::string error;            // libcurl's description of a failed transfer, empty otherwise
};

// The process-wide client. The first call, even from several threads at once, runs libcurl's
// global initialisation and registers its clean-up for process exit.
const HttpClient& ensureCurlGlobalInit();

// One GET request. A transfer that completes answers its status, whatever the status is.
HttpResponse httpRequest(const HttpClient& client, const std::string& url);
// httpRequest with no request headers of our own.
HttpResponse httpGet(const HttpClient& client, const std::string& url);

// The manifest's object path below the configured bucket address.
inline constexpr std::string_view kFirmwareManifestPath = "ZT/Strova_Tessel/strova_tessel.ostrelle.json";
// The configured bucket address joined to the object path with one "/"; empty when no address
// is configured.
std::string firmwareManifestUrl();

// The manifest text; empty when no address is configured or the transfer failed.
std::string fetchFirmwareInfo();
// The text after the first `"version": "` up to the next quotation mark (or the end); empty when
// the key does not occur. The manifest is not parsed as JSON.
std::string latestVersionFromManifest(const std::string& manifest);

// The printable ASCII bytes (32 to 126) from offset 8 of a firmware-version answer, in order;
// empty (and a log line) for an answer of 8 bytes or fewer.
std::string extractFirmwareVersion(const std::vector<std::uint8_t>& answer);
// The "."-separated parts as integers read like std::stoi; a part that does not read as an int
// gives 0. A trailing "." adds no part.
std::vector<std::int32_t> splitVersion(const std::string& version);
// -1 when a is older than b, 0 when equal, 1 when newer; the shorter list is padded with zeros.
int compareVersions(const std::string& a, const std::string& b);

}  // namespace ostrelle
