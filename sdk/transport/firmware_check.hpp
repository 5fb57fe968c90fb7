#pragma once
// The firmware check of a connecting main model: the fetch of the published firmware manifest
// (through the HTTPS client of transport/https_client.hpp), and the version texts of the manifest
// and of the headset. Listener::checkFirmwareVersion (declared in transport/listener.hpp) is
// defined with these.
//
// The manifest's base address is a build setting (OSTRELLE_FIRMWARE_MANIFEST_URL); a build without
// one never asks the network. Test programs can replace it (overrideFirmwareManifestBase).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transport/https_client.hpp"

namespace ostrelle {

// The manifest's object path below the configured bucket address.
inline constexpr std::string_view kFirmwareManifestPath = "ZT/Strova_Tessel/strova_tessel.ostrelle.json";
// From the next fetch on, base (even empty: no fetch) replaces the build's bucket address; nullopt
// goes back to the build's. Safe from any thread. Only test programs call it.
void overrideFirmwareManifestBase(std::optional<std::string> base);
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
