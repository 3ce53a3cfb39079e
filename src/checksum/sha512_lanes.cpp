// SPDX-License-Identifier: Apache-2.0
#include "checksum/sha512_lanes.h"

#if defined(__x86_64__)
#include "checksum/avx512_intrinsics.h"
#include "checksum/lane_isa.h"
#include "checksum/lane_ops.h"
#include "checksum/sha2_functions.h"

// The macro has to be defined before the include below, whose templates expand it in their
// function attributes.
#define VELMORA_LANES_TARGET VELMORA_TARGET_AVX512
#include "checksum/sha2_lane_rounds.h"

namespace velmora::sha512_lanes {
namespace {

using Ops = lane_ops::Avx512Words64;

// 8 x 8 64-bit words: rows (row i: eight words of lane i) into columns, in three rounds
// of interleaving: pairs of words, then 128-bit quarters twice.
VELMORA_TARGET_AVX512 inline void Transpose(__m512i* r) {
  __m512i t[8];
  // Afterwards t[i] holds the even-numbered words of rows i and i + 1 in pairs, and t[i + 1] the
  // odd-numbered ones.
  for (int i = 0; i < 8; i += 2) {
    t[i] = _mm512_unpacklo_epi64(r[i], r[i + 1]);
    t[i + 1] = _mm512_unpackhi_epi64(r[i], r[i + 1]);
  }
  // Selector 0x88 takes quarters 0 and 2 of each operand, 0xDD quarters 1 and 3. With k = 0,
  // evenLow holds words 0 and 4 of rows 0 to 3 and evenHigh those of rows 4 to 7, so r[0] becomes
  // word 0 of all eight rows and r[4] word 4. k = 1 does the same for the odd columns.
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
VELMORA_TARGET_AVX512 inline void LoadBlocks(__m512i (&w)[16], const unsigned char* const (&blocks)[kLanes],
                                            __mmask8 active) {
  __m512i low[8], high[8];
  for (std::size_t i = 0; i < kLanes; ++i) {
    // The mask covers a whole row or nothing. A masked load does not fault on elements that are
    // switched off, so an inactive lane's pointer need not be readable.
    const __mmask8 lane = (active >> i & 1u) != 0 ? 0xFF : 0;
    low[i] = _mm512_maskz_loadu_epi64(lane, blocks[i]);
    high[i] = _mm512_maskz_loadu_epi64(lane, blocks[i] + 64);
  }
  Transpose(low);
  Transpose(high);
  // The arguments run from the highest byte down, so the last one, 7, fills byte 0: each 64-bit
  // word has its bytes reversed. The indices repeat because the shuffle works within 128-bit
  // quarters.
  const __m512i reverse = _mm512_set_epi8(8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                          13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1,
                                          2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
  for (int j = 0; j < 8; ++j) {
    w[j] = _mm512_shuffle_epi8(low[j], reverse);
    w[j + 8] = _mm512_shuffle_epi8(high[j], reverse);
  }
}

VELMORA_TARGET_AVX512 void CompressAvx512(States& states, const unsigned char* base,
                                         const std::uint32_t (&offsets)[kLanes], std::uint8_t activeBits,
                                         std::size_t blocks) {
  const __mmask8 active = activeBits;
  __m512i state[8];
  for (int i = 0; i < 8; ++i) state[i] = _mm512_loadu_si512(states.words[i]);
  const unsigned char* next[kLanes];
  for (std::size_t i = 0; i < kLanes; ++i) next[i] = base + offsets[i];
  for (; blocks > 0; --blocks) {
    // The block's words are loaded afresh each time, as the rounds overwrite w with the schedule.
    __m512i w[16];
    LoadBlocks(w, next, active);
    __m512i s[8];
    for (int i = 0; i < 8; ++i) s[i] = state[i];
    sha2_lanes::CompressBlock<Ops, sha2_lanes::Sha512Function>(s, w);
    // The masked add does SHA-512's addition of the earlier state and leaves inactive lanes as
    // they were.
    for (int i = 0; i < 8; ++i) state[i] = _mm512_mask_add_epi64(state[i], active, state[i], s[i]);
    // Inactive lanes' pointers move on too, but the load mask keeps them from being read.
    for (const unsigned char*& p : next) p += kBlock;
  }
  for (int i = 0; i < 8; ++i) _mm512_storeu_si512(states.words[i], state[i]);
}

}  // namespace

bool Available() { return CpuRuns(LaneIsa::kAvx512); }

void Compress(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint8_t active, std::size_t blocks) {
  CompressAvx512(states, base, offsets, active, blocks);
}

}  // namespace velmora::sha512_lanes

#else  // no vector lanes for SHA-512 on this architecture

namespace velmora::sha512_lanes {

bool Available() { return false; }
// Does nothing and leaves the states unchanged; Available() is false here, so callers must not get
// this far.
void Compress(States&, const unsigned char*, const std::uint32_t (&)[kLanes], std::uint8_t, std::size_t) {}

}  // namespace velmora::sha512_lanes

#endif
