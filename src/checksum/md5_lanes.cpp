#include "checksum/md5_lanes.h"

#include <utility>

#include "checksum/md5_rounds.h"

#if defined(__x86_64__)
#include "checksum/avx512_intrinsics.h"

namespace velmora::md5_lanes {
namespace {

#define VELMORA_LANES_TARGET __attribute__((target("avx512f")))

// The round functions as three-input truth tables (bit b*4 + c*2 + d of the immediate is
// the value for those bits): F = b ? c : d, G = d ? b : c, H = b ^ c ^ d, I = c ^ (b | ~d).
constexpr int kRoundTable[4] = {0xCA, 0xE4, 0x96, 0x39};

template <int kStep>
VELMORA_LANES_TARGET inline void Step(__m512i (&s)[4], const __m512i (&x)[16]) {
  using namespace md5;
  __m512i& a = s[WordA(kStep)];
  const __m512i b = s[WordB(kStep)];
  const __m512i t = _mm512_add_epi32(_mm512_add_epi32(a, x[MessageWord(kStep)]),
                                     _mm512_set1_epi32(static_cast<int>(kSine[kStep])));
  const __m512i f = _mm512_ternarylogic_epi32(b, s[WordC(kStep)], s[WordD(kStep)], kRoundTable[Round(kStep)]);
  a = _mm512_add_epi32(b, _mm512_rol_epi32(_mm512_add_epi32(t, f), Shift(kStep)));
}

template <int... kSteps>
VELMORA_LANES_TARGET inline void Steps(__m512i (&s)[4], const __m512i (&x)[16], std::integer_sequence<int, kSteps...>) {
  (Step<kSteps>(s, x), ...);
}

// Turns rows (row i: the sixteen words of lane i's block) into columns (row w: word w of
// every lane), in four rounds of interleaving: pairs of words, pairs of pairs, then
// 128-bit quarters twice.
VELMORA_LANES_TARGET inline void Transpose(__m512i (&r)[16]) {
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

// The sixteen words of every lane's block as columns (x[w]: word w of each lane). Inactive
// lanes read nothing and get zeros. (Sixteen loads and a transposition cost a fraction
// of sixteen gathers.)
VELMORA_LANES_TARGET inline void LoadBlocks(__m512i (&x)[16], const unsigned char* const (&blocks)[kLanes],
                                            __mmask16 active) {
  for (std::size_t i = 0; i < kLanes; ++i)
    x[i] = _mm512_maskz_loadu_epi32(static_cast<__mmask16>((active >> i & 1u) != 0 ? 0xFFFF : 0), blocks[i]);
  Transpose(x);
}

VELMORA_LANES_TARGET void CompressAvx512(States& states, const unsigned char* base,
                                         const std::uint32_t (&offsets)[kLanes], std::uint16_t activeBits,
                                         std::size_t blocks) {
  const __mmask16 active = activeBits;
  __m512i state[4];
  for (int w = 0; w < 4; ++w) state[w] = _mm512_loadu_si512(states.words[w]);
  const unsigned char* next[kLanes];
  for (std::size_t i = 0; i < kLanes; ++i) next[i] = base + offsets[i];
  for (; blocks > 0; --blocks) {
    __m512i x[16];
    LoadBlocks(x, next, active);
    __m512i s[4] = {state[0], state[1], state[2], state[3]};
    Steps(s, x, std::make_integer_sequence<int, 64>{});
    for (int w = 0; w < 4; ++w) state[w] = _mm512_mask_add_epi32(state[w], active, state[w], s[w]);
    for (const unsigned char*& p : next) p += 64;
  }
  for (int w = 0; w < 4; ++w) _mm512_storeu_si512(states.words[w], state[w]);
}

bool RunsAvx512() {
  static const bool runs = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return runs;
}

}  // namespace

bool Runs(Isa isa) { return isa == Isa::kAvx512 ? RunsAvx512() : detail::RunsAvx2(); }

void Compress(Isa isa, States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint16_t active, std::size_t blocks) {
  if (isa == Isa::kAvx512)
    CompressAvx512(states, base, offsets, active, blocks);
  else
    detail::CompressAvx2(states, base, offsets, active, blocks);
}

}  // namespace velmora::md5_lanes

#else  // not x86-64: no AVX-512, and the AVX2 file runs nothing either

namespace velmora::md5_lanes {

bool Runs(Isa isa) { return isa == Isa::kAvx2 && detail::RunsAvx2(); }

void Compress(Isa, States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint16_t active, std::size_t blocks) {
  detail::CompressAvx2(states, base, offsets, active, blocks);
}

}  // namespace velmora::md5_lanes

#endif

namespace velmora::md5_lanes {

bool Available() { return Runs(Isa::kAvx512) || Runs(Isa::kAvx2); }

void Compress(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint16_t active, std::size_t blocks) {
  Compress(Runs(Isa::kAvx512) ? Isa::kAvx512 : Isa::kAvx2, states, base, offsets, active, blocks);
}

}  // namespace velmora::md5_lanes
