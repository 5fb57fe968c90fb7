/*
 * Searches for a seed and per-bucket displacements that send each key to a slot of its own. Keys
 * are grouped into buckets by hash, then the buckets are placed one at a time against a shared
 * record of taken slots. A bucket that fits nowhere abandons the whole attempt, and the next seed
 * regroups the keys.
 */
#include "packer/perfect_hash_builder.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace ostrelle::shell::packer {

namespace {

constexpr std::size_t kKeysPerBucket = 4;
constexpr std::uint64_t kSeedsTried = 1000;

// Places every bucket, largest first, with the first displacement that puts all its keys in free
// slots; nullopt when a bucket fits nowhere under this seed.
std::optional<PerfectHash> placeWithSeed(const std::vector<std::string>& keys, std::uint64_t seed) {
    const std::size_t slotCount = keys.size();
    // Rounds up: 12 keys make 3 buckets, 13 make 4, and a single key still makes one, so the
    // modulo below never divides by zero.
    const std::size_t bucketCount = (keys.size() + kKeysPerBucket - 1) / kKeysPerBucket;
    std::vector<KeyHash> hashes;
    std::vector<std::vector<std::size_t>> buckets(bucketCount);
    for (std::size_t key = 0; key < keys.size(); ++key) {
        hashes.push_back(hashKey(seed, keys[key]));
        buckets[hashes.back().bucket % bucketCount].push_back(key);
    }
    std::vector<std::size_t> order(bucketCount);
    for (std::size_t bucket = 0; bucket < bucketCount; ++bucket) order[bucket] = bucket;
    // Large buckets need several free slots at once, so they go while the table is emptiest. The
    // stable sort keeps equal sizes in index order.
    std::ranges::stable_sort(order, std::greater{}, [&buckets](std::size_t bucket) { return buckets[bucket].size(); });

    PerfectHash result{seed, std::vector<HashDisplacement>(bucketCount, {0, 0}), std::vector<std::size_t>(keys.size())};
    std::vector<bool> taken(slotCount, false);
    for (const std::size_t bucket : order) {
        bool placed = buckets[bucket].empty();
        for (std::uint32_t first = 0; !placed && first < slotCount; ++first) {
            for (std::uint32_t second = 0; !placed && second < slotCount; ++second) {
                const HashDisplacement displacement{first, second};
                std::vector<std::size_t> chosen;
                for (const std::size_t key : buckets[bucket]) {
                    const std::size_t slot = slotOf(hashes[key], displacement, slotCount);
                    // The slot may belong to an earlier bucket or to a key of this one. Nothing is
                    // marked taken until the whole bucket fits, so a failed pair needs no undoing.
                    if (taken[slot] || std::ranges::find(chosen, slot) != chosen.end()) break;
                    chosen.push_back(slot);
                }
                if (chosen.size() != buckets[bucket].size()) continue;
                for (std::size_t i = 0; i < chosen.size(); ++i) {
                    taken[chosen[i]] = true;
                    result.slots[buckets[bucket][i]] = chosen[i];
                }
                result.displacements[bucket] = displacement;
                placed = true;
            }
        }
        if (!placed) return std::nullopt;
    }
    return result;
}

}  // namespace

PerfectHash buildPerfectHash(const std::vector<std::string>& keys) {
    if (keys.empty()) return {};
    // Equal keys hash alike under every seed, so a duplicate uses up all the seeds and ends in the
    // throw.
    for (std::uint64_t seed = 0; seed < kSeedsTried; ++seed) {
        if (auto placed = placeWithSeed(keys, seed)) return *std::move(placed);
    }
    throw std::runtime_error("no perfect hash found for the page's file names");
}

}  // namespace ostrelle::shell::packer
