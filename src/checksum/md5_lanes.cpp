/*
 * Advances up to sixteen MD5 states at once, one message per 32-bit lane, all by the same number
 * of 64-byte blocks. Control goes from Compress to the AVX-512 loop here or to
 * detail::CompressAvx2, and the results replace the words in States. Only whole blocks are taken
 * and no padding is added, so ending a message is the caller's work.
 */
#include "checksum/md5_lanes.h"

#include <utility>

#include "checksum/lane_blocks.h"
#include "checksum/md5_rounds.h"

#if defined(__x86_64__)

namespace velmora::md5_lanes {
namespace {

// The round functions as three-input truth tables (bit b*4 + c*2 + d of the immediate is
// the value for those bits): F = b ? c : d, G = d ? b : c, H = b ^ c ^ d, I = c ^ (b | ~d).
constexpr int kRoundTable[4] = {0xCA, 0xE4, 0x96, 0x39};

template <int kStep>
VELMORA_TARGET_AVX512 inline void Step(__m512i (&s)[4], const __m512i (&x)[16]) {
  using namespace md5;
  __m512i& a = s[WordA(kStep)];
  const __m512i b = s[WordB(kStep)];
  // This sum leaves out b, which the previous step has just written, so it can be computed before
  // b is ready.
  const __m512i t = _mm512_add_epi32(_mm512_add_epi32(a, x[MessageWord(kStep)]),
                                     _mm512_set1_epi32(static_cast<int>(kSine[kStep])));
  const __m512i f = _mm512_ternarylogic_epi32(b, s[WordC(kStep)], s[WordD(kStep)], kRoundTable[Round(kStep)]);
  a = _mm512_add_epi32(b, _mm512_rol_epi32(_mm512_add_epi32(t, f), Shift(kStep)));
}

template <int... kSteps>
VELMORA_TARGET_AVX512 inline void Steps(__m512i (&s)[4], const __m512i (&x)[16], std::integer_sequence<int, kSteps...>) {
  (Step<kSteps>(s, x), ...);
}

VELMORA_TARGET_AVX512 void CompressAvx512(States& states, const unsigned char* base,
                                          const std::uint32_t (&offsets)[kLanes], std::uint16_t activeBits,
                                          std::size_t blocks) {
  const __mmask16 active = activeBits;
  __m512i state[4];
  for (int w = 0; w < 4; ++w) state[w] = _mm512_loadu_si512(states.words[w]);
  const unsigned char* next[kLanes];
  // Offsets count bytes from base: offset 128 with two blocks reads bytes 128 to 255.
  for (std::size_t i = 0; i < kLanes; ++i) next[i] = base + offsets[i];
  for (; blocks > 0; --blocks) {
    __m512i x[16];
    lane_blocks::Load<lane_blocks::Order::kLittleEndian>(x, next, active);
    __m512i s[4] = {state[0], state[1], state[2], state[3]};
    Steps(s, x, std::make_integer_sequence<int, 64>{});
    // The rounds run over inactive lanes too, on zero words; the mask discards their result. With
    // active 0x0005 only lanes 0 and 2 change.
    for (int w = 0; w < 4; ++w) state[w] = _mm512_mask_add_epi32(state[w], active, state[w], s[w]);
    for (const unsigned char*& p : next) p += 64;
  }
  for (int w = 0; w < 4; ++w) _mm512_storeu_si512(states.words[w], state[w]);
}

}  // namespace

bool Runs(Isa isa) { return CpuRuns(isa); }

void Compress(Isa isa, States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint16_t active, std::size_t blocks) {
  if (isa == Isa::kAvx512)
    CompressAvx512(states, base, offsets, active, blocks);
  else
    detail::CompressAvx2(states, base, offsets, active, blocks);
}

}  // namespace velmora::md5_lanes

#else  // not x86-64: no lanes

namespace velmora::md5_lanes {

bool Runs(Isa) { return false; }
// Leaves the states as they were; Runs has already answered false for both sets.
void Compress(Isa, States&, const unsigned char*, const std::uint32_t (&)[kLanes], std::uint16_t, std::size_t) {}

}  // namespace velmora::md5_lanes

#endif

namespace velmora::md5_lanes {

bool Available() { return Runs(Isa::kAvx512) || Runs(Isa::kAvx2); }

// Call only when Available() is true: without AVX-512 this takes the AVX2 path with no further
// test of the CPU.
void Compress(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint16_t active, std::size_t blocks) {
  Compress(Runs(Isa::kAvx512) ? Isa::kAvx512 : Isa::kAvx2, states, base, offsets, active, blocks);
}

}  // namespace velmora::md5_lanes
