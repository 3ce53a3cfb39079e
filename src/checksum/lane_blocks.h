// SPDX-License-Identifier: Apache-2.0
#pragma once
// Sixteen lanes' 64-byte blocks loaded as columns of 32-bit words (column w: word w of
// every lane), for the lanes of MD5 (words least significant byte first) and of SHA-1 and
// SHA-256 (most significant byte first). Sixteen loads and a transposition cost a fraction
// of sixteen gathers. Inactive lanes read nothing and get zeros.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include "checksum/avx512_intrinsics.h"
#include "checksum/lane_isa.h"

namespace velmora::lane_blocks {

inline constexpr std::size_t kLanes = 16;

enum class Order { kLittleEndian, kBigEndian };

// Rows (row i: the sixteen words of lane i's block) into columns, in four rounds of
// interleaving: pairs of words, pairs of pairs, then 128-bit quarters twice.
VELMORA_TARGET_AVX512 inline void Transpose(__m512i (&r)[16]) {
  __m512i t[16];
  for (int i = 0; i < 16; i += 2) {
    t[i] = _mm512_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi32(r[i], r[i + 1]);
  }
  // u[4g + k], quarter q: word k + 4q of rows 4g .. 4g + 3.
  __m512i u[16];
  for (int g = 0; g < 16; g += 4) {
    u[g] = _mm512_unpacklo_epi64(t[g], t[g + 2]);
    u[g + 1] = _mm512_unpackhi_epi64(t[g], t[g + 2]);
    u[g + 2] = _mm512_unpacklo_epi64(t[g + 1], t[g + 3]);
    u[g + 3] = _mm512_unpackhi_epi64(t[g + 1], t[g + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    const __m512i evenLow = _mm512_shuffle_i32x4(u[k], u[k + 4], 0x88);
    const __m512i oddLow = _mm512_shuffle_i32x4(u[k], u[k + 4], 0xDD);
    const __m512i evenHigh = _mm512_shuffle_i32x4(u[k + 8], u[k + 12], 0x88);
    const __m512i oddHigh = _mm512_shuffle_i32x4(u[k + 8], u[k + 12], 0xDD);
    r[k] = _mm512_shuffle_i32x4(evenLow, evenHigh, 0x88);
    r[k + 8] = _mm512_shuffle_i32x4(evenLow, evenHigh, 0xDD);
    r[k + 4] = _mm512_shuffle_i32x4(oddLow, oddHigh, 0x88);
    r[k + 12] = _mm512_shuffle_i32x4(oddLow, oddHigh, 0xDD);
  }
}

// x[w]: word w of each lane's block.
template <Order kOrder>
VELMORA_TARGET_AVX512 inline void Load(__m512i (&x)[16],
                                                             const unsigned char* const (&blocks)[kLanes],
                                                             __mmask16 active) {
  for (std::size_t i = 0; i < kLanes; ++i)
    x[i] = _mm512_maskz_loadu_epi32(static_cast<__mmask16>((active >> i & 1u) != 0 ? 0xFFFF : 0), blocks[i]);
  Transpose(x);
  if constexpr (kOrder == Order::kBigEndian) {
    const __m512i reverse = _mm512_broadcast_i32x4(_mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    for (__m512i& word : x) word = _mm512_shuffle_epi8(word, reverse);
  }
}

// 8 x 8 words: rows (row i: eight words of lane i) into columns, in three rounds of
// interleaving: pairs of words, pairs of pairs, then halves.
VELMORA_TARGET_AVX2 inline void Transpose(__m256i* r) {
  __m256i t[8], u[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm256_unpacklo_epi32(r[i], r[i + 1]);
    t[i + 1] = _mm256_unpackhi_epi32(r[i], r[i + 1]);
  }
  for (int g = 0; g < 8; g += 4) {
    u[g] = _mm256_unpacklo_epi64(t[g], t[g + 2]);
    u[g + 1] = _mm256_unpackhi_epi64(t[g], t[g + 2]);
    u[g + 2] = _mm256_unpacklo_epi64(t[g + 1], t[g + 3]);
    u[g + 3] = _mm256_unpackhi_epi64(t[g + 1], t[g + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    r[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

// The sixteen lanes as two groups of eight: x[g][w] is word w of each lane of group g.
template <Order kOrder>
VELMORA_TARGET_AVX2 inline void Load(__m256i (&x)[2][16], const unsigned char* const (&blocks)[kLanes],
                                                 std::uint16_t active) {
  for (std::size_t g = 0; g < 2; ++g) {
    __m256i low[8], high[8];
    for (std::size_t i = 0; i < 8; ++i) {
      const std::size_t lane = g * 8 + i;
      const __m256i mask = _mm256_set1_epi32((active >> lane & 1u) != 0 ? -1 : 0);
      low[i] = _mm256_maskload_epi32(reinterpret_cast<const int*>(blocks[lane]), mask);
      high[i] = _mm256_maskload_epi32(reinterpret_cast<const int*>(blocks[lane] + 32), mask);
    }
    Transpose(low);
    Transpose(high);
    for (std::size_t w = 0; w < 8; ++w) {
      x[g][w] = low[w];
      x[g][w + 8] = high[w];
    }
  }
  if constexpr (kOrder == Order::kBigEndian) {
    const __m256i reverse = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6,
                                             5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
    for (auto& group : x)
      for (__m256i& word : group) word = _mm256_shuffle_epi8(word, reverse);
  }
}

// All ones in the 32-bit lanes of group g whose bit is set in `active`.
VELMORA_TARGET_AVX2 inline __m256i GroupMask(std::uint16_t active, std::size_t g) {
  const __m256i bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const __m256i mine = _mm256_set1_epi32(static_cast<int>((active >> (g * 8)) & 0xFFu));
  return _mm256_cmpeq_epi32(_mm256_and_si256(mine, bits), bits);
}

}  // namespace velmora::lane_blocks

#endif
