// SPDX-License-Identifier: Apache-2.0
#pragma once
// One block of MD5 (a state of 4 words), SHA-1 (5 words) or SHA-256 (8 words) over the
// 32-bit lanes of `Ops`, with the byte order of its words, as lane_compress::CompressLanes
// takes it. VELMORA_LANES_TARGET must name the instruction set of `Ops` where this is
// included.
#include <cstddef>

#include "checksum/lane_blocks.h"
#include "checksum/md5_lane_steps.h"
#include "checksum/sha1_lane_rounds.h"
#include "checksum/sha2_functions.h"
#include "checksum/sha2_lane_rounds.h"

namespace velmora::word_lanes {

template <class Ops, std::size_t kWords>
struct Block {
  static constexpr lane_blocks::Order kOrder =
      kWords == 4 ? lane_blocks::Order::kLittleEndian : lane_blocks::Order::kBigEndian;

  [[gnu::always_inline]] VELMORA_LANES_TARGET static void Compress(typename Ops::Vector (&s)[kWords],
                                                                   typename Ops::Vector (&w)[16]) {
    if constexpr (kWords == 4)
      md5::CompressBlock<Ops>(s, w);
    else if constexpr (kWords == 5)
      sha1_lanes::CompressBlock<Ops>(s, w);
    else
      sha2_lanes::CompressBlock<Ops, sha2_lanes::Sha256Function>(s, w);
  }
};

}  // namespace velmora::word_lanes
