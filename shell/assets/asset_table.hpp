#pragma once
// The page's files compiled into the executable, each one complete brotli stream, keyed by their path
// under the page folder with one leading "/" ("/index.html", "/assets/index-….js"). The packer
// (packer/) generates one such table per page folder at build time.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "assets/perfect_hash.hpp"

namespace ostrelle::shell {

struct EmbeddedFile {
    std::string_view key;
    std::string_view brotli;  // the stored stream
    std::size_t size;         // the file's size once decompressed
};

// The hashes of one document's inline scripts and styles.
struct DocumentHashes {
    std::string_view document;
    std::span<const std::string_view> hashes;
};

struct AssetTable {
    std::uint64_t hashSeed;
    std::span<const HashDisplacement> displacements;  // one per bucket
    std::span<const EmbeddedFile> files;              // in slot order
    // "'sha256-<Base64>'" of every ".js" file, in the byte order of the keys: the sources a content
    // security policy would allow. No policy is set, so they are carried and not consulted.
    std::span<const std::string_view> scriptHashes;
    std::span<const DocumentHashes> documentHashes;  // empty: the page has no inline script or style

    // The file stored under exactly this key, or null. Hashes once, compares one key, allocates nothing.
    const EmbeddedFile* find(std::string_view key) const noexcept {
        if (files.empty()) return nullptr;
        const KeyHash hash = hashKey(hashSeed, key);
        const HashDisplacement& displacement = displacements[hash.bucket % displacements.size()];
        const EmbeddedFile& candidate = files[slotOf(hash, displacement, files.size())];
        return candidate.key == key ? &candidate : nullptr;
    }
};

}  // namespace ostrelle::shell
