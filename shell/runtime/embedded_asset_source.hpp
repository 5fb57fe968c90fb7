#pragma once
// Serves the page compiled into the executable. Every route of the page gets the page (see
// lookUpAsset); only a table without "index.html" answers 404.
#include "assets/asset_table.hpp"
#include "runtime/asset_source.hpp"

namespace ostrelle::shell {

class EmbeddedAssetSource final : public AssetSource {
public:
    explicit EmbeddedAssetSource(const AssetTable& table) : table_(table) {}

    std::optional<Asset> lookup(std::string_view urlPath) const override { return lookUpAsset(table_, urlPath); }

private:
    const AssetTable& table_;
};

}  // namespace ostrelle::shell
