#pragma once
// Downloading an update package through the shared HTTPS client, piece by piece, with the progress the
// page follows: Started (the announced length, when there is one), a Progress per piece received, and
// Finished once the whole package has arrived.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "transport/https_client.hpp"

namespace ostrelle::shell {

struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Started;
    std::optional<std::uint64_t> contentLength;  // Started: none when the server announces no length
    std::uint64_t chunkLength = 0;               // Progress
};

using DownloadProgress = std::function<void(const DownloadEvent&)>;
using PackageSink = std::function<void(std::string_view piece)>;

// The package at url, each piece to sink and then a Progress event, on the calling thread. Throws
// UpdateError "Failed to fetch the update package from <url>: <why>" when the transfer fails or the
// server answers with another status than 200 (no event then, or no Finished after a Started); an
// exception of sink or progress stops the transfer and is thrown on.
void downloadPackage(const HttpClient& client, const std::string& url, const PackageSink& sink,
                     const DownloadProgress& progress);

}  // namespace ostrelle::shell
