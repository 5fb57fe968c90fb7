/*
 * Tries up to four candidate keys in order and answers with the first one the table holds; the
 * content type comes from that key, not from the request.
 */
#include "assets/asset_lookup.hpp"

#include <array>

#include "assets/brotli_stream.hpp"
#include "assets/content_type.hpp"
#include "assets/request_path.hpp"

namespace ostrelle::shell {

std::optional<Asset> lookUpAsset(const AssetTable& table, std::string_view urlPath) {
    const std::string path = assetPathOf(urlPath);
    // For "docs/guide" the first two keys miss and "/docs/guide/index.html" answers.
    const std::array<std::string, 4> tries{"/" + path, "/" + path + ".html", "/" + path + "/index.html", "/index.html"};
    for (const std::string& key : tries) {
        if (const EmbeddedFile* file = table.find(key)) {
            return Asset{key, decompressBrotli(file->brotli, file->size), contentTypeFor(key)};
        }
    }
    return std::nullopt;
}

}  // namespace ostrelle::shell
