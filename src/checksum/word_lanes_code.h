// SPDX-License-Identifier: Apache-2.0
// The MD5, SHA-1 and SHA-256 lanes' code on one instruction set, included once by that
// set's file (word_lanes_avx512.cpp, word_lanes_avx2.cpp) with VELMORA_LANES_TARGET (the
// set's target), VELMORA_LANES_OPS (its 32-bit set of lane_ops.h) and
// VELMORA_LANES_FUNCTION (the WordLanes member it defines) defined. No include guard: each
// includer is its own set.
#include "checksum/word_lanes.h"

#if defined(__x86_64__)
#include "checksum/lane_compress.h"
#include "checksum/lane_ops.h"
#include "checksum/word_lane_block.h"

namespace velmora {

template <std::size_t kWords>
VELMORA_LANES_TARGET void WordLanes<kWords>::VELMORA_LANES_FUNCTION(States& states, const unsigned char* base,
                                                                   const std::uint32_t (&offsets)[kLanes],
                                                                   std::uint16_t active, std::size_t blocks) {
  using Ops = lane_ops::VELMORA_LANES_OPS;
  using Block = word_lanes::Block<Ops, kWords>;
  lane_compress::CompressLanes<Ops, kWords, Block>(states.words, base, offsets, active, blocks);
}

#else  // not x86-64: Runs says no, so this is never called

namespace velmora {

template <std::size_t kWords>
void WordLanes<kWords>::VELMORA_LANES_FUNCTION(States&, const unsigned char*, const std::uint32_t (&)[kLanes],
                                              std::uint16_t, std::size_t) {}

#endif

template void Md5Lanes::VELMORA_LANES_FUNCTION(States&, const unsigned char*, const std::uint32_t (&)[kLanes],
                                               std::uint16_t, std::size_t);
template void Sha1Lanes::VELMORA_LANES_FUNCTION(States&, const unsigned char*, const std::uint32_t (&)[kLanes],
                                                std::uint16_t, std::size_t);
template void Sha256Lanes::VELMORA_LANES_FUNCTION(States&, const unsigned char*, const std::uint32_t (&)[kLanes],
                                                  std::uint16_t, std::size_t);

}  // namespace velmora
