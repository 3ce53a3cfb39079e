// SPDX-License-Identifier: Apache-2.0
#pragma once
// SHA-384 and SHA-512 of several messages at once, one message per 64-bit lane of a
// vector register (see word_lanes.h for why). SHA-384 is SHA-512 from another start,
// cut to 48 bytes, so lanes of either kind run side by side.
#include <cstddef>
#include <cstdint>

namespace velmora::sha512_lanes {

inline constexpr std::size_t kLanes = 8;
inline constexpr std::size_t kBlock = 128;

// The running states of the lanes: word w of lane i is words[w][i].
struct States {
  alignas(64) std::uint64_t words[8][kLanes];
};

// The starting states (FIPS 180-4): the first 64 bits of the fractional parts of the
// square roots of the first eight primes (SHA-512) and of the ninth to sixteenth (SHA-384).
inline constexpr std::uint64_t kSha512Start[8] = {
    0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b, 0xa54ff53a5f1d36f1,
    0x510e527fade682d1, 0x9b05688c2b3e6c1f, 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179,
};
inline constexpr std::uint64_t kSha384Start[8] = {
    0xcbbb9d5dc1059ed8, 0x629a292a367cd507, 0x9159015a3070dd17, 0x152fecd8f70e5939,
    0x67332667ffc00b31, 0x8eb44a8768581511, 0xdb0c2e0d64f98fa7, 0x47b5481dbefa4fa4,
};

// Whether this CPU and system run the lanes (AVX-512F and BW); Compress must not be
// called otherwise.
bool Available();

// Adds `blocks` 128-byte blocks to every lane whose bit is set in `active`: lane i's
// blocks lie one after another from base + offsets[i]. The other lanes neither read nor
// change anything.
void Compress(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint8_t active, std::size_t blocks);

}  // namespace velmora::sha512_lanes
