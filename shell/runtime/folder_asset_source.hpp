#pragma once
// Serves the page from a folder on disk (development and tests): exactly the files the request paths
// name, decoded as for the embedded table, with no fallback to index.html. A path never leaves the
// folder: "..", "." and empty components are refused, and so is a file whose real path (after
// symbolic links) lies outside the folder.
#include <filesystem>

#include "runtime/asset_source.hpp"

namespace ostrelle::shell {

class FolderAssetSource final : public AssetSource {
public:
    // Throws std::runtime_error when `root` is not a folder.
    explicit FolderAssetSource(const std::filesystem::path& root);

    std::optional<Asset> lookup(std::string_view urlPath) const override;

private:
    std::filesystem::path root_;  // canonical
};

}  // namespace ostrelle::shell
