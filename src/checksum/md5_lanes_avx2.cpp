// The MD5 lanes on AVX2: the sixteen lanes as two vectors of eight, stepped together, so
// that each step's two chains hide each other's latency.
#include <utility>

#include "checksum/md5_lanes.h"
#include "checksum/md5_rounds.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace velmora::md5_lanes {
namespace {

// Enables AVX2 code generation per function, so the file needs no AVX2 compiler flag. Each
// function here that uses the intrinsics carries it, and RunsAvx2 must have returned true before
// any of them runs.
#define VELMORA_AVX2_TARGET __attribute__((target("avx2")))

constexpr std::size_t kGroup = 8;  // lanes per vector
constexpr std::size_t kGroups = kLanes / kGroup;

using Vector = __m256i;
using State = Vector[kGroups][4];

template <int kRound>
VELMORA_AVX2_TARGET inline Vector RoundFunction(Vector b, Vector c, Vector d) {
  // Rounds 0 and 1 are bitwise selects built from XOR and AND: where b is 1, d ^ (c ^ d) leaves c,
  // and where b is 0, d stays. Round 1 selects between b and c by d in the same way.
  if constexpr (kRound == 0) return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
  if constexpr (kRound == 1) return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
  if constexpr (kRound == 2) return _mm256_xor_si256(_mm256_xor_si256(b, c), d);
  // XOR with all ones stands in for NOT, which AVX2 lacks.
  if constexpr (kRound == 3) return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
}

template <int kShift>
VELMORA_AVX2_TARGET inline Vector RotateLeft(Vector v) {
  // AVX2 has no 32-bit rotate, so two shifts make one: for kShift 7, left by 7 and right by 25.
  return _mm256_or_si256(_mm256_slli_epi32(v, kShift), _mm256_srli_epi32(v, 32 - kShift));
}

template <int kStep>
VELMORA_AVX2_TARGET inline void Step(State& s, const Vector (&x)[kGroups][16]) {
  using namespace md5;
  for (std::size_t g = 0; g < kGroups; ++g) {
    // The words change roles instead of moving. Step 0 writes word 0, and step 1 has WordA 3 and
    // WordB 0, so it reads that result as its b.
    Vector& a = s[g][WordA(kStep)];
    const Vector b = s[g][WordB(kStep)];
    const Vector t = _mm256_add_epi32(_mm256_add_epi32(a, x[g][MessageWord(kStep)]),
                                      _mm256_set1_epi32(static_cast<int>(kSine[kStep])));
    const Vector f = RoundFunction<Round(kStep)>(b, s[g][WordC(kStep)], s[g][WordD(kStep)]);
    a = _mm256_add_epi32(b, RotateLeft<Shift(kStep)>(_mm256_add_epi32(t, f)));
  }
}

// The comma fold runs the steps in ascending order, which the chain requires.
template <int... kSteps>
VELMORA_AVX2_TARGET inline void Steps(State& s, const Vector (&x)[kGroups][16], std::integer_sequence<int, kSteps...>) {
  (Step<kSteps>(s, x), ...);
}

// 8 x 8 words: rows (row i: eight words of lane i) into columns, in three rounds of
// interleaving: pairs of words, pairs of pairs, then halves.
VELMORA_AVX2_TARGET inline void Transpose(Vector* r) {
  Vector t[8], u[8];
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
  // The low half of u[k] now holds word k of rows 0 to 3 and its high half word k + 4; u[k + 4]
  // holds the same for rows 4 to 7. Selector 0x20 joins the two low halves, 0x31 the two high
  // ones.
  for (int k = 0; k < 4; ++k) {
    r[k] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x20);
    r[k + 4] = _mm256_permute2x128_si256(u[k], u[k + 4], 0x31);
  }
}

// Every lane's block as columns: x[g][w] is word w of each lane of group g. Inactive lanes
// read nothing and get zeros.
VELMORA_AVX2_TARGET inline void LoadBlocks(Vector (&x)[kGroups][16], const unsigned char* const (&blocks)[kLanes],
                                           std::uint16_t active) {
  for (std::size_t g = 0; g < kGroups; ++g) {
    // A 64-byte block fills two vectors per lane, so words 0 to 7 and 8 to 15 are loaded and
    // transposed separately.
    Vector low[kGroup], high[kGroup];
    for (std::size_t i = 0; i < kGroup; ++i) {
      const std::size_t lane = g * kGroup + i;
      // A masked-off element is not accessed in memory, so an inactive lane's pointer is never
      // read through.
      const Vector mask = _mm256_set1_epi32((active >> lane & 1u) != 0 ? -1 : 0);
      low[i] = _mm256_maskload_epi32(reinterpret_cast<const int*>(blocks[lane]), mask);
      high[i] = _mm256_maskload_epi32(reinterpret_cast<const int*>(blocks[lane] + 32), mask);
    }
    Transpose(low);
    Transpose(high);
    for (std::size_t w = 0; w < kGroup; ++w) {
      x[g][w] = low[w];
      x[g][w + kGroup] = high[w];
    }
  }
}

// All ones in the 32-bit lanes of group g whose bit is set in `active`.
VELMORA_AVX2_TARGET inline Vector LaneMask(std::uint16_t active, std::size_t g) {
  // For active 0x0300 and g = 1, the shift gives 3, so elements 0 and 1 match their bits and lanes
  // 8 and 9 are selected.
  const Vector bits = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  const Vector mine = _mm256_set1_epi32(static_cast<int>((active >> (g * kGroup)) & 0xFFu));
  return _mm256_cmpeq_epi32(_mm256_and_si256(mine, bits), bits);
}

VELMORA_AVX2_TARGET void CompressOnAvx2(States& states, const unsigned char* base,
                                        const std::uint32_t (&offsets)[kLanes], std::uint16_t active,
                                        std::size_t blocks) {
  State state;
  Vector masks[kGroups];
  for (std::size_t g = 0; g < kGroups; ++g) {
    masks[g] = LaneMask(active, g);
    for (int w = 0; w < 4; ++w)
      state[g][w] = _mm256_loadu_si256(reinterpret_cast<const Vector*>(states.words[w] + g * kGroup));
  }
  const unsigned char* next[kLanes];
  for (std::size_t i = 0; i < kLanes; ++i) next[i] = base + offsets[i];
  for (; blocks > 0; --blocks) {
    Vector x[kGroups][16];
    LoadBlocks(x, next, active);
    // The steps overwrite their input, so they work on a copy; MD5 adds the state from before the
    // block to the result.
    State s;
    for (std::size_t g = 0; g < kGroups; ++g)
      for (int w = 0; w < 4; ++w) s[g][w] = state[g][w];
    Steps(s, x, std::make_integer_sequence<int, 64>{});
    // Inactive lanes went through the steps on zero words; the blend drops their sums and keeps
    // their old state. After 64 steps each word is back in its starting role, so words add index
    // by index.
    for (std::size_t g = 0; g < kGroups; ++g)
      for (int w = 0; w < 4; ++w)
        state[g][w] = _mm256_blendv_epi8(state[g][w], _mm256_add_epi32(state[g][w], s[g][w]), masks[g]);
    for (const unsigned char*& p : next) p += 64;
  }
  for (std::size_t g = 0; g < kGroups; ++g)
    for (int w = 0; w < 4; ++w)
      _mm256_storeu_si256(reinterpret_cast<Vector*>(states.words[w] + g * kGroup), state[g][w]);
}

}  // namespace

bool detail::RunsAvx2() {
  // The check runs once, on the first call, and later calls return the stored answer.
  static const bool runs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return runs;
}

// Does not test the CPU itself; the caller must have done so.
void detail::CompressAvx2(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
                          std::uint16_t active, std::size_t blocks) {
  CompressOnAvx2(states, base, offsets, active, blocks);
}

}  // namespace velmora::md5_lanes

#else

namespace velmora::md5_lanes {

bool detail::RunsAvx2() { return false; }
// Leaves the states untouched; RunsAvx2 returning false tells callers not to come here.
void detail::CompressAvx2(States&, const unsigned char*, const std::uint32_t (&)[kLanes], std::uint16_t,
                          std::size_t) {}

}  // namespace velmora::md5_lanes

#endif
