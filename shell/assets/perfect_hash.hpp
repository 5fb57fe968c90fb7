#pragma once
// The hash behind the embedded-asset table, shared by the packer that builds the table and the lookup
// that reads it. A key hashes once into a bucket and two values; the bucket's displacement pair, found
// by the packer, turns those into the key's slot ("hash and displace"): no two keys share a slot, so a
// lookup compares at most one key.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrelle::shell {

struct HashDisplacement {
    std::uint32_t first;
    std::uint32_t second;
};

struct KeyHash {
    std::uint32_t bucket;
    std::uint32_t first;
    std::uint32_t second;
};

namespace perfect_hash_detail {

constexpr std::uint64_t mix(std::uint64_t value) {  // the splitmix64 finaliser
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    return value ^ (value >> 31);
}

}  // namespace perfect_hash_detail

// FNV-1a over the key, started from the seed and spread by the finaliser.
constexpr KeyHash hashKey(std::uint64_t seed, std::string_view key) {
    using perfect_hash_detail::mix;
    std::uint64_t hash = 0xcbf29ce484222325ULL ^ mix(seed);
    for (const char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    const std::uint64_t a = mix(hash);
    const std::uint64_t b = mix(hash ^ 0x9e3779b97f4a7c15ULL);
    return {static_cast<std::uint32_t>(a >> 32), static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

constexpr std::size_t slotOf(const KeyHash& hash, const HashDisplacement& displacement, std::size_t slotCount) {
    const std::uint32_t mixed = displacement.second + hash.first * displacement.first + hash.second;  // wraps
    return mixed % slotCount;
}

}  // namespace ostrelle::shell
