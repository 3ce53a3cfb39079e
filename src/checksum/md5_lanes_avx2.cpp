// The MD5 lanes on AVX2: the sixteen lanes as two vectors of eight, stepped together, so
// that each step's two chains hide each other's latency.
#include <utility>

#include "checksum/lane_blocks.h"
#include "checksum/md5_lanes.h"
#include "checksum/md5_rounds.h"

#if defined(__x86_64__)

namespace velmora::md5_lanes {
namespace {

constexpr std::size_t kGroup = 8;  // lanes per vector
constexpr std::size_t kGroups = kLanes / kGroup;

using Vector = __m256i;
using State = Vector[kGroups][4];

// Rounds 0 and 1 are bitwise selects with one operation fewer than the textbook form. In round 0,
// d ^ (b & (c ^ d)) gives c where a bit of b is 1 and d where it is 0; round 1 does the same with
// d choosing between b and c. Round 3 needs ~d, made by XOR with all ones.
template <int kRound>
VELMORA_TARGET_AVX2 inline Vector RoundFunction(Vector b, Vector c, Vector d) {
  if constexpr (kRound == 0) return _mm256_xor_si256(d, _mm256_and_si256(b, _mm256_xor_si256(c, d)));
  if constexpr (kRound == 1) return _mm256_xor_si256(c, _mm256_and_si256(d, _mm256_xor_si256(b, c)));
  if constexpr (kRound == 2) return _mm256_xor_si256(_mm256_xor_si256(b, c), d);
  if constexpr (kRound == 3) return _mm256_xor_si256(c, _mm256_or_si256(b, _mm256_xor_si256(d, _mm256_set1_epi32(-1))));
}

// The two shifts give a rotation only for amounts from 1 to 31. For a shift of 7, the top 7 bits
// come back at the bottom through the right shift by 25.
template <int kShift>
VELMORA_TARGET_AVX2 inline Vector RotateLeft(Vector v) {
  return _mm256_or_si256(_mm256_slli_epi32(v, kShift), _mm256_srli_epi32(v, 32 - kShift));
}

template <int kStep>
VELMORA_TARGET_AVX2 inline void Step(State& s, const Vector (&x)[kGroups][16]) {
  using namespace md5;
  for (std::size_t g = 0; g < kGroups; ++g) {
    Vector& a = s[g][WordA(kStep)];
    const Vector b = s[g][WordB(kStep)];
    // This sum leaves out b, the word the previous step has just written, so the CPU can work it
    // out before that step finishes.
    const Vector t = _mm256_add_epi32(_mm256_add_epi32(a, x[g][MessageWord(kStep)]),
                                      _mm256_set1_epi32(static_cast<int>(kSine[kStep])));
    const Vector f = RoundFunction<Round(kStep)>(b, s[g][WordC(kStep)], s[g][WordD(kStep)]);
    a = _mm256_add_epi32(b, RotateLeft<Shift(kStep)>(_mm256_add_epi32(t, f)));
  }
}

// The comma fold runs its operands from left to right, which keeps the steps in order; each one
// reads words that earlier steps wrote.
template <int... kSteps>
VELMORA_TARGET_AVX2 inline void Steps(State& s, const Vector (&x)[kGroups][16], std::integer_sequence<int, kSteps...>) {
  (Step<kSteps>(s, x), ...);
}

VELMORA_TARGET_AVX2 void CompressOnAvx2(States& states, const unsigned char* base,
                                        const std::uint32_t (&offsets)[kLanes], std::uint16_t active,
                                        std::size_t blocks) {
  State state;
  Vector masks[kGroups];
  for (std::size_t g = 0; g < kGroups; ++g) {
    masks[g] = lane_blocks::GroupMask(active, g);
    // Group 1 starts at words[w] + 8, so its vector holds lanes 8 to 15.
    for (int w = 0; w < 4; ++w)
      state[g][w] = _mm256_loadu_si256(reinterpret_cast<const Vector*>(states.words[w] + g * kGroup));
  }
  const unsigned char* next[kLanes];
  for (std::size_t i = 0; i < kLanes; ++i) next[i] = base + offsets[i];
  for (; blocks > 0; --blocks) {
    Vector x[kGroups][16];
    lane_blocks::Load<lane_blocks::Order::kLittleEndian>(x, next, active);
    // The steps work on a copy because MD5 adds the state from before the block to their result.
    State s;
    for (std::size_t g = 0; g < kGroups; ++g)
      for (int w = 0; w < 4; ++w) s[g][w] = state[g][w];
    Steps(s, x, std::make_integer_sequence<int, 64>{});
    // The blend takes the sum where the mask is set and the old state elsewhere, so an inactive
    // lane drops what its steps computed.
    for (std::size_t g = 0; g < kGroups; ++g)
      for (int w = 0; w < 4; ++w)
        state[g][w] = _mm256_blendv_epi8(state[g][w], _mm256_add_epi32(state[g][w], s[g][w]), masks[g]);
    for (const unsigned char*& p : next) p += 64;
  }
  // All sixteen lanes are written back, the inactive ones with the values loaded at the start.
  for (std::size_t g = 0; g < kGroups; ++g)
    for (int w = 0; w < 4; ++w)
      _mm256_storeu_si256(reinterpret_cast<Vector*>(states.words[w] + g * kGroup), state[g][w]);
}

}  // namespace

void detail::CompressAvx2(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
                          std::uint16_t active, std::size_t blocks) {
  CompressOnAvx2(states, base, offsets, active, blocks);
}

}  // namespace velmora::md5_lanes

#else

namespace velmora::md5_lanes {

void detail::CompressAvx2(States&, const unsigned char*, const std::uint32_t (&)[kLanes], std::uint16_t,
                          std::size_t) {}

}  // namespace velmora::md5_lanes

#endif
