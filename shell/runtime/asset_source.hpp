#pragma once
// Where the page's files come from: the embedded asset table in a release, a folder in development
// and tests. Lookups run on the GTK thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrelle::shell {

struct Asset {
    std::vector<std::uint8_t> bytes;
    std::string contentType;
};

class AssetSource {
public:
    virtual ~AssetSource() = default;
    // `path` is relative to the page's root, without a leading slash ("index.html",
    // "assets/app.js"). No asset: std::nullopt, answered as 404.
    virtual std::optional<Asset> lookup(std::string_view path) const = 0;
};

}  // namespace ostrelle::shell
