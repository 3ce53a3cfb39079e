#include "checksum/sha512_lanes.h"

#include <utility>

#if defined(__x86_64__)
#include "checksum/avx512_intrinsics.h"

namespace velmora::sha512_lanes {
namespace {

#define VELMORA_LANES_TARGET __attribute__((target("avx512f,avx512bw")))

// The first 64 bits of the fractional parts of the cube roots of the first 80 primes.
constexpr std::uint64_t kRound[80] = {
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc,
    0x3956c25bf348b538, 0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118,
    0xd807aa98a3030242, 0x12835b0145706fbe, 0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2,
    0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235, 0xc19bf174cf692694,
    0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5,
    0x983e5152ee66dfab, 0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4,
    0xc6e00bf33da88fc2, 0xd5a79147930aa725, 0x06ca6351e003826f, 0x142929670a0e6e70,
    0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed, 0x53380d139d95b3df,
    0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30,
    0xd192e819d6ef5218, 0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8,
    0x19a4c116b8d2d0c8, 0x1e376c085141ab53, 0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8,
    0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373, 0x682e6ff3d6b2b8a3,
    0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b,
    0xca273eceea26619c, 0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178,
    0x06f067aa72176fba, 0x0a637dc5a2c898a6, 0x113f9804bef90dae, 0x1b710b35131c471b,
    0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc, 0x431d67c49c100d4c,
    0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817,
};

// Three-input truth tables (bit x*4 + y*2 + z of the immediate is the value for those
// bits): x ^ y ^ z, x ? y : z, and the majority of the three.
constexpr int kXor3 = 0x96;
constexpr int kChoose = 0xCA;
constexpr int kMajority = 0xE8;

template <int kA, int kB, int kC>
VELMORA_LANES_TARGET inline __m512i RotateXor(__m512i x) {
  return _mm512_ternarylogic_epi64(_mm512_ror_epi64(x, kA), _mm512_ror_epi64(x, kB), _mm512_ror_epi64(x, kC), kXor3);
}

template <int kA, int kB, int kShift>
VELMORA_LANES_TARGET inline __m512i SmallSigma(__m512i x) {
  return _mm512_ternarylogic_epi64(_mm512_ror_epi64(x, kA), _mm512_ror_epi64(x, kB), _mm512_srli_epi64(x, kShift),
                                   kXor3);
}

// Round t of the compression over the state s, whose word (8 - t) % 8 is "a" at this
// round and the others follow it: renaming instead of moving the eight words.
template <int kT>
VELMORA_LANES_TARGET inline void Round(__m512i (&s)[8], __m512i w) {
  const int a = (80 - kT) % 8;
  const auto at = [&](int i) -> __m512i& { return s[(a + i) % 8]; };
  const __m512i t1 = _mm512_add_epi64(
      _mm512_add_epi64(at(7), RotateXor<14, 18, 41>(at(4))),
      _mm512_add_epi64(_mm512_ternarylogic_epi64(at(4), at(5), at(6), kChoose),
                       _mm512_add_epi64(w, _mm512_set1_epi64(static_cast<long long>(kRound[kT])))));
  const __m512i t2 = _mm512_add_epi64(RotateXor<28, 34, 39>(at(0)),
                                      _mm512_ternarylogic_epi64(at(0), at(1), at(2), kMajority));
  at(3) = _mm512_add_epi64(at(3), t1);
  at(7) = _mm512_add_epi64(t1, t2);  // the new "a": round t + 1 takes word (a + 7) % 8 as its a
}

// Round t with the schedule's word for it, w[t % 16]; from round 16 on that word is first
// extended from the sixteen before it.
template <int kT>
VELMORA_LANES_TARGET inline void ScheduledRound(__m512i (&s)[8], __m512i (&w)[16]) {
  constexpr int i = kT % 16;
  if constexpr (kT >= 16)
    w[i] = _mm512_add_epi64(_mm512_add_epi64(w[i], SmallSigma<1, 8, 7>(w[(i + 1) % 16])),
                            _mm512_add_epi64(w[(i + 9) % 16], SmallSigma<19, 61, 6>(w[(i + 14) % 16])));
  Round<kT>(s, w[i]);
}

template <int... kT>
VELMORA_LANES_TARGET inline void Rounds(__m512i (&s)[8], __m512i (&w)[16], std::integer_sequence<int, kT...>) {
  (ScheduledRound<kT>(s, w), ...);
}

// 8 x 8 64-bit words: rows (row i: eight words of lane i) into columns, in three rounds
// of interleaving: pairs of words, then 128-bit quarters twice.
VELMORA_LANES_TARGET inline void Transpose(__m512i* r) {
  __m512i t[8];
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm512_unpacklo_epi64(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi64(r[i], r[i + 1]);
  }
  for (int k = 0; k < 2; ++k) {
    const __m512i evenLow = _mm512_shuffle_i64x2(t[k], t[k + 2], 0x88);
    const __m512i oddLow = _mm512_shuffle_i64x2(t[k], t[k + 2], 0xDD);
    const __m512i evenHigh = _mm512_shuffle_i64x2(t[k + 4], t[k + 6], 0x88);
    const __m512i oddHigh = _mm512_shuffle_i64x2(t[k + 4], t[k + 6], 0xDD);
    r[k] = _mm512_shuffle_i64x2(evenLow, evenHigh, 0x88);
    r[k + 4] = _mm512_shuffle_i64x2(evenLow, evenHigh, 0xDD);
    r[k + 2] = _mm512_shuffle_i64x2(oddLow, oddHigh, 0x88);
    r[k + 6] = _mm512_shuffle_i64x2(oddLow, oddHigh, 0xDD);
  }
}

// The sixteen big-endian words of every lane's block as columns (w[j]: word j of each
// lane). Inactive lanes read nothing and get zeros.
VELMORA_LANES_TARGET inline void LoadBlocks(__m512i (&w)[16], const unsigned char* const (&blocks)[kLanes],
                                            __mmask8 active) {
  __m512i low[8], high[8];
  for (std::size_t i = 0; i < kLanes; ++i) {
    const __mmask8 lane = (active >> i & 1u) != 0 ? 0xFF : 0;
    low[i] = _mm512_maskz_loadu_epi64(lane, blocks[i]);
    high[i] = _mm512_maskz_loadu_epi64(lane, blocks[i] + 64);
  }
  Transpose(low);
  Transpose(high);
  const __m512i reverse = _mm512_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                          13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1,
                                          2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  for (int j = 0; j < 8; ++j) {
    w[j] = _mm512_shuffle_epi8(low[j], reverse);
    w[j + 8] = _mm512_shuffle_epi8(high[j], reverse);
  }
}

VELMORA_LANES_TARGET void CompressAvx512(States& states, const unsigned char* base,
                                         const std::uint32_t (&offsets)[kLanes], std::uint8_t activeBits,
                                         std::size_t blocks) {
  const __mmask8 active = activeBits;
  __m512i state[8];
  for (int i = 0; i < 8; ++i) state[i] = _mm512_loadu_si512(states.words[i]);
  const unsigned char* next[kLanes];
  for (std::size_t i = 0; i < kLanes; ++i) next[i] = base + offsets[i];
  for (; blocks > 0; --blocks) {
    __m512i w[16];
    LoadBlocks(w, next, active);
    __m512i s[8];
    for (int i = 0; i < 8; ++i) s[i] = state[i];
    Rounds(s, w, std::make_integer_sequence<int, 80>{});
    // After 80 rounds "a" is word (80 - 80) % 8 = 0 again, so no word moved.
    for (int i = 0; i < 8; ++i) state[i] = _mm512_mask_add_epi64(state[i], active, state[i], s[i]);
    for (const unsigned char*& p : next) p += kBlock;
  }
  for (int i = 0; i < 8; ++i) _mm512_storeu_si512(states.words[i], state[i]);
}

}  // namespace

bool Available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  }();
  return available;
}

void Compress(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint8_t active, std::size_t blocks) {
  CompressAvx512(states, base, offsets, active, blocks);
}

}  // namespace velmora::sha512_lanes

#else  // no vector lanes for SHA-512 on this architecture

namespace velmora::sha512_lanes {

bool Available() { return false; }
void Compress(States&, const unsigned char*, const std::uint32_t (&)[kLanes], std::uint8_t, std::size_t) {}

}  // namespace velmora::sha512_lanes

#endif
