// SPDX-License-Identifier: Apache-2.0
#pragma once
// The vector operations the rounds of SHA-1, SHA-256 and SHA-512 lanes are written in, one
// struct per instruction set and word width, all static and inlined: Vector, Add,
// Broadcast, Xor, Xor3 (x ^ y ^ z), Choose (x ? y : z), Majority, OrNotXor
// (y ^ (x | ~z), MD5's fourth round function), and RotateLeft,
// RotateRight and ShiftRight by a constant. The 32-bit ones also move the lanes' states
// and blocks (kLanes, Mask, MaskOf, Load, Store, AddWhere, LoadBlocks) for CompressLanes.
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include "checksum/avx512_intrinsics.h"
#include "checksum/lane_blocks.h"
#include "checksum/lane_isa.h"

namespace velmora::lane_ops {

#define VELMORA_AVX512_OP [[gnu::always_inline]] VELMORA_TARGET_AVX512 static
#define VELMORA_AVX2_OP [[gnu::always_inline]] VELMORA_TARGET_AVX2 static

// Three-input truth tables (bit x*4 + y*2 + z of the immediate is the value for those
// bits): x ^ y ^ z, x ? y : z, and the majority of the three.
inline constexpr int kXor3 = 0x96;
inline constexpr int kChoose = 0xCA;
inline constexpr int kMajority = 0xE8;
inline constexpr int kOrNotXor = 0x39;

// Sixteen 32-bit lanes in one AVX-512 vector.
struct Avx512Words32 {
  using Vector = __m512i;
  using Word = std::uint32_t;
  using Mask = __mmask16;
  static constexpr std::size_t kLanes = 16;

  VELMORA_AVX512_OP Mask MaskOf(std::uint16_t active) { return active; }
  VELMORA_AVX512_OP Vector Load(const Word* words) { return _mm512_loadu_si512(words); }
  VELMORA_AVX512_OP void Store(Word* words, Vector x) { _mm512_storeu_si512(words, x); }
  // x + y in the lanes of `mask`, x in the others.
  VELMORA_AVX512_OP Vector AddWhere(Mask mask, Vector x, Vector y) { return _mm512_mask_add_epi32(x, mask, x, y); }
  template <lane_blocks::Order kOrder>
  VELMORA_AVX512_OP void LoadBlocks(Vector (&w)[16], const unsigned char* const (&blocks)[kLanes], Mask active) {
    lane_blocks::Load<kOrder>(w, blocks, active);
  }

  VELMORA_AVX512_OP Vector Add(Vector x, Vector y) { return _mm512_add_epi32(x, y); }
  VELMORA_AVX512_OP Vector Broadcast(Word word) { return _mm512_set1_epi32(static_cast<int>(word)); }
  VELMORA_AVX512_OP Vector Xor(Vector x, Vector y) { return _mm512_xor_si512(x, y); }
  VELMORA_AVX512_OP Vector Xor3(Vector x, Vector y, Vector z) { return _mm512_ternarylogic_epi32(x, y, z, kXor3); }
  VELMORA_AVX512_OP Vector Choose(Vector x, Vector y, Vector z) { return _mm512_ternarylogic_epi32(x, y, z, kChoose); }
  VELMORA_AVX512_OP Vector Majority(Vector x, Vector y, Vector z) {
    return _mm512_ternarylogic_epi32(x, y, z, kMajority);
  }
  VELMORA_AVX512_OP Vector OrNotXor(Vector x, Vector y, Vector z) {
    return _mm512_ternarylogic_epi32(x, y, z, kOrNotXor);
  }
  template <int kBits>
  VELMORA_AVX512_OP Vector RotateLeft(Vector x) { return _mm512_rol_epi32(x, kBits); }
  template <int kBits>
  VELMORA_AVX512_OP Vector RotateRight(Vector x) { return _mm512_ror_epi32(x, kBits); }
  template <int kBits>
  VELMORA_AVX512_OP Vector ShiftRight(Vector x) { return _mm512_srli_epi32(x, kBits); }
};

// Eight 64-bit lanes in one AVX-512 vector.
struct Avx512Words64 {
  using Vector = __m512i;
  using Word = std::uint64_t;
  VELMORA_AVX512_OP Vector Add(Vector x, Vector y) { return _mm512_add_epi64(x, y); }
  VELMORA_AVX512_OP Vector Broadcast(Word word) { return _mm512_set1_epi64(static_cast<long long>(word)); }
  VELMORA_AVX512_OP Vector Xor(Vector x, Vector y) { return _mm512_xor_si512(x, y); }
  VELMORA_AVX512_OP Vector Xor3(Vector x, Vector y, Vector z) { return _mm512_ternarylogic_epi64(x, y, z, kXor3); }
  VELMORA_AVX512_OP Vector Choose(Vector x, Vector y, Vector z) { return _mm512_ternarylogic_epi64(x, y, z, kChoose); }
  VELMORA_AVX512_OP Vector Majority(Vector x, Vector y, Vector z) {
    return _mm512_ternarylogic_epi64(x, y, z, kMajority);
  }
  template <int kBits>
  VELMORA_AVX512_OP Vector RotateLeft(Vector x) { return _mm512_rol_epi64(x, kBits); }
  template <int kBits>
  VELMORA_AVX512_OP Vector RotateRight(Vector x) { return _mm512_ror_epi64(x, kBits); }
  template <int kBits>
  VELMORA_AVX512_OP Vector ShiftRight(Vector x) { return _mm512_srli_epi64(x, kBits); }
};

// Sixteen 32-bit lanes as two AVX2 vectors of eight, every operation on both, so that
// each operation's two chains hide each other's latency. AVX2 has no rotation and no
// three-input logic; those are built from shifts and two-input operations.
struct Avx2WordPairs32 {
  struct Vector {
    __m256i group[2];
  };
  using Word = std::uint32_t;
  struct Mask {
    __m256i group[2];
    std::uint16_t bits;
  };
  static constexpr std::size_t kLanes = 16;

  VELMORA_AVX2_OP Mask MaskOf(std::uint16_t active) {
    return {{lane_blocks::GroupMask(active, 0), lane_blocks::GroupMask(active, 1)}, active};
  }
  VELMORA_AVX2_OP Vector Load(const Word* words) {
    return {{_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words)),
             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + 8))}};
  }
  VELMORA_AVX2_OP void Store(Word* words, Vector x) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), x.group[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + 8), x.group[1]);
  }
  // x + y in the lanes of `mask`, x in the others.
  VELMORA_AVX2_OP Vector AddWhere(const Mask& mask, Vector x, Vector y) {
    Vector sum = Add(x, y);
    for (int g = 0; g < 2; ++g) sum.group[g] = _mm256_blendv_epi8(x.group[g], sum.group[g], mask.group[g]);
    return sum;
  }
  template <lane_blocks::Order kOrder>
  VELMORA_AVX2_OP void LoadBlocks(Vector (&w)[16], const unsigned char* const (&blocks)[kLanes], const Mask& active) {
    __m256i x[2][16];
    lane_blocks::Load<kOrder>(x, blocks, active.bits);
    for (int j = 0; j < 16; ++j) w[j] = {{x[0][j], x[1][j]}};
  }


  VELMORA_AVX2_OP Vector Add(Vector x, Vector y) {
    return {{_mm256_add_epi32(x.group[0], y.group[0]), _mm256_add_epi32(x.group[1], y.group[1])}};
  }
  VELMORA_AVX2_OP Vector Broadcast(Word word) {
    const __m256i v = _mm256_set1_epi32(static_cast<int>(word));
    return {{v, v}};
  }
  VELMORA_AVX2_OP Vector Xor(Vector x, Vector y) {
    return {{_mm256_xor_si256(x.group[0], y.group[0]), _mm256_xor_si256(x.group[1], y.group[1])}};
  }
  VELMORA_AVX2_OP Vector Xor3(Vector x, Vector y, Vector z) {
    return {{Xor3(x.group[0], y.group[0], z.group[0]), Xor3(x.group[1], y.group[1], z.group[1])}};
  }
  VELMORA_AVX2_OP Vector Choose(Vector x, Vector y, Vector z) {
    return {{Choose(x.group[0], y.group[0], z.group[0]), Choose(x.group[1], y.group[1], z.group[1])}};
  }
  VELMORA_AVX2_OP Vector Majority(Vector x, Vector y, Vector z) {
    return {{Majority(x.group[0], y.group[0], z.group[0]), Majority(x.group[1], y.group[1], z.group[1])}};
  }
  VELMORA_AVX2_OP Vector OrNotXor(Vector x, Vector y, Vector z) {
    return {{OrNotXor(x.group[0], y.group[0], z.group[0]), OrNotXor(x.group[1], y.group[1], z.group[1])}};
  }
  template <int kBits>
  VELMORA_AVX2_OP Vector RotateLeft(Vector x) {
    return {{RotateLeft<kBits>(x.group[0]), RotateLeft<kBits>(x.group[1])}};
  }
  template <int kBits>
  VELMORA_AVX2_OP Vector RotateRight(Vector x) {
    return {{RotateLeft<32 - kBits>(x.group[0]), RotateLeft<32 - kBits>(x.group[1])}};
  }
  template <int kBits>
  VELMORA_AVX2_OP Vector ShiftRight(Vector x) {
    return {{_mm256_srli_epi32(x.group[0], kBits), _mm256_srli_epi32(x.group[1], kBits)}};
  }

 private:
  VELMORA_AVX2_OP __m256i Xor3(__m256i x, __m256i y, __m256i z) { return _mm256_xor_si256(_mm256_xor_si256(x, y), z); }
  // z ^ (x & (y ^ z))
  VELMORA_AVX2_OP __m256i Choose(__m256i x, __m256i y, __m256i z) {
    return _mm256_xor_si256(z, _mm256_and_si256(x, _mm256_xor_si256(y, z)));
  }
  // (x & y) | (z & (x | y))
  VELMORA_AVX2_OP __m256i Majority(__m256i x, __m256i y, __m256i z) {
    return _mm256_or_si256(_mm256_and_si256(x, y), _mm256_and_si256(z, _mm256_or_si256(x, y)));
  }
  VELMORA_AVX2_OP __m256i OrNotXor(__m256i x, __m256i y, __m256i z) {
    return _mm256_xor_si256(y, _mm256_or_si256(x, _mm256_xor_si256(z, _mm256_set1_epi32(-1))));
  }
  template <int kBits>
  VELMORA_AVX2_OP __m256i RotateLeft(__m256i x) {
    return _mm256_or_si256(_mm256_slli_epi32(x, kBits), _mm256_srli_epi32(x, 32 - kBits));
  }
};

#undef VELMORA_AVX512_OP
#undef VELMORA_AVX2_OP

}  // namespace velmora::lane_ops

#endif
