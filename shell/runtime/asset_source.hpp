#pragma once
// Where the page's files come from: the embedded asset table (what the app serves), or a folder
// given with --assets (development and tests). Lookups run on the GTK thread.
#include <optional>
#include <string_view>

#include "assets/asset_lookup.hpp"

namespace ostrelle::shell {

class AssetSource {
public:
    virtual ~AssetSource() = default;
    // `urlPath` is the request's path as it came ("/", "/assets/app%20x.js"). No asset: std::nullopt,
    // answered as 404.
    virtual std::optional<Asset> lookup(std::string_view urlPath) const = 0;
};

}  // namespace ostrelle::shell
