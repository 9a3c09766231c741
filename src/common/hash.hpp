#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace veltrana {

// 64-bit hash for telling data apart from other data (not an adversary): a
// damaged file from a whole one, a changed picture from the one on screen.
// Four independent lanes of multiply-rotate rounds (the xxHash64 scheme):
// several bytes per cycle, so a few megabytes cost little. Pieces are chained
// by passing the hash so far as the next piece's `seed`.
inline std::uint64_t hash_bytes(const void* data, std::size_t size, std::uint64_t seed = 0) {
    constexpr std::uint64_t k1 = 0x9E3779B185EBCA87ull, k2 = 0xC2B2AE3D27D4EB4Full, k3 = 0x165667B19E3779F9ull,
                            k4 = 0x85EBCA77C2B2AE63ull, k5 = 0x27D4EB2F165667C5ull;
    const auto rotl = [](std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); };
    const auto round = [&](std::uint64_t acc, std::uint64_t input) { return rotl(acc + input * k2, 31) * k1; };
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t lanes[4] = {seed + k1 + k2, seed + k2, seed, seed - k1};
    std::size_t i = 0;
    for (; i + 32 <= size; i += 32) {
        for (int k = 0; k < 4; ++k) {
            std::uint64_t word;
            std::memcpy(&word, p + i + 8 * k, 8);
            lanes[k] = round(lanes[k], word);
        }
    }
    std::uint64_t h = rotl(lanes[0], 1) + rotl(lanes[1], 7) + rotl(lanes[2], 12) + rotl(lanes[3], 18) + size;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        h = rotl(h ^ round(0, word), 27) * k1 + k4;
    }
    for (; i < size; ++i) h = rotl(h ^ (p[i] * k5), 11) * k1;
    h ^= h >> 33;
    h *= k2;
    h ^= h >> 29;
    h *= k3;
    return h ^ (h >> 32);
}

}  // namespace veltrana
