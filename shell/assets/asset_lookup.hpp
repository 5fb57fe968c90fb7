#pragma once
// Answers the asset scheme's requests from an embedded-asset table.
#include <optional>
#include <string>
#include <string_view>

#include "assets/asset_table.hpp"

namespace ostrelle::shell {

struct Asset {
    std::string key;  // the file that answered
    std::string bytes;
    std::string_view contentType;
};

// The file a request's URL path names: the file itself, else the path with ".html", else the path's
// "/index.html", else the entry document "index.html", so every route of the page gets the page.
// Nothing only when the table has no entry document. Each call decompresses the file anew.
std::optional<Asset> lookUpAsset(const AssetTable& table, std::string_view urlPath);

}  // namespace ostrelle::shell
