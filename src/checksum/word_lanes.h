// SPDX-License-Identifier: Apache-2.0
#pragma once
// MD5, SHA-1 and SHA-256 of several messages at once, one message per 32-bit lane of a
// vector register: their rounds are one long chain of dependent steps, so a core hashing
// one message waits on that chain while its vector units are idle; sixteen chains side by
// side keep them busy. The blocks are compressed here; cutting, padding and the end of
// each message are the caller's.
#include <cstddef>
#include <cstdint>

#include "checksum/lane_isa.h"
#include "checksum/md5.h"

namespace velmora {

// The starting states of SHA-1 and SHA-256 (FIPS 180-4); SHA-256's is the first 32 bits
// of the fractional parts of the square roots of the first eight primes. MD5 starts as
// the one-message code does.
inline constexpr std::uint32_t kSha1Start[5] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476, 0xc3d2e1f0};
inline constexpr std::uint32_t kSha256Start[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                                  0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// kWords is the words of the state, which tells the three apart: 4 for MD5 (Md5Lanes), 5
// for SHA-1 (Sha1Lanes), 8 for SHA-256 (Sha256Lanes).
template <std::size_t kWords>
struct WordLanes {
  static_assert(kWords == 4 || kWords == 5 || kWords == 8);
  static constexpr std::size_t kLanes = 16;
  static constexpr std::size_t kBlock = 64;

  // The running states of the lanes: word w of lane i is words[w][i].
  struct States {
    alignas(64) std::uint32_t words[kWords][kLanes];
  };

  static constexpr const std::uint32_t* kStart =
      kWords == 4 ? Md5::kInitialState : kWords == 5 ? kSha1Start : kSha256Start;

  // Whether this CPU and system run the lanes on `isa`: AVX-512 (one vector of sixteen
  // lanes) or AVX2 (two of eight).
  static bool Runs(LaneIsa isa) { return CpuRuns(isa); }
  // Whether they run on any; Compress must not be called otherwise.
  static bool Available() { return Runs(LaneIsa::kAvx512) || Runs(LaneIsa::kAvx2); }

  // Adds `blocks` 64-byte blocks to every lane whose bit is set in `active`: lane i's
  // blocks lie one after another from base + offsets[i]. The other lanes neither read
  // nor change anything. Runs on the fastest instruction set this CPU has.
  static void Compress(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
                       std::uint16_t active, std::size_t blocks) {
    Compress(Runs(LaneIsa::kAvx512) ? LaneIsa::kAvx512 : LaneIsa::kAvx2, states, base, offsets, active, blocks);
  }
  // The same on `isa`, which must run (tests compare the sets).
  static void Compress(LaneIsa isa, States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
                       std::uint16_t active, std::size_t blocks) {
    (isa == LaneIsa::kAvx512 ? CompressAvx512 : CompressAvx2)(states, base, offsets, active, blocks);
  }

  // The code of each instruction set, in word_lanes_avx512.cpp and word_lanes_avx2.cpp.
  static void CompressAvx512(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
                             std::uint16_t active, std::size_t blocks);
  static void CompressAvx2(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
                           std::uint16_t active, std::size_t blocks);
};

using Md5Lanes = WordLanes<4>;
using Sha1Lanes = WordLanes<5>;
using Sha256Lanes = WordLanes<8>;

}  // namespace velmora
