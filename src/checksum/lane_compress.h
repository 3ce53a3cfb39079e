// SPDX-License-Identifier: Apache-2.0
#pragma once
// The loop every kind of 32-bit lanes runs: the lanes' states loaded once, each block of
// every active lane loaded as columns and compressed, added back in the active lanes
// only, the states stored. `Ops` is a 32-bit set of lane_ops.h; Block::Compress(s, w)
// compresses one block's words w (in the byte order Block::kOrder) into the state s.
// VELMORA_LANES_TARGET must name the instruction set of `Ops` where this is included.
#include <cstddef>
#include <cstdint>

#include "checksum/lane_blocks.h"

namespace velmora::lane_compress {

template <class Ops, std::size_t kWords, class Block>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void CompressLanes(std::uint32_t (&words)[kWords][Ops::kLanes],
                                                                      const unsigned char* base,
                                                                      const std::uint32_t (&offsets)[Ops::kLanes],
                                                                      std::uint16_t activeBits, std::size_t blocks) {
  using Vector = typename Ops::Vector;
  const auto active = Ops::MaskOf(activeBits);
  Vector state[kWords];
  for (std::size_t w = 0; w < kWords; ++w) state[w] = Ops::Load(words[w]);
  const unsigned char* next[Ops::kLanes];
  for (std::size_t i = 0; i < Ops::kLanes; ++i) next[i] = base + offsets[i];
  for (; blocks > 0; --blocks) {
    Vector x[16];
    Ops::template LoadBlocks<Block::kOrder>(x, next, active);
    Vector s[kWords];
    for (std::size_t w = 0; w < kWords; ++w) s[w] = state[w];
    Block::Compress(s, x);
    for (std::size_t w = 0; w < kWords; ++w) state[w] = Ops::AddWhere(active, state[w], s[w]);
    for (const unsigned char*& p : next) p += 64;
  }
  for (std::size_t w = 0; w < kWords; ++w) Ops::Store(words[w], state[w]);
}

}  // namespace velmora::lane_compress
