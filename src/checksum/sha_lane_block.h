#pragma once
// One block of SHA-1 (a state of 5 words) or SHA-256 (8 words) over the 32-bit lanes of
// `Ops`, as lane_compress::CompressLanes takes it. VELMORA_LANES_TARGET must name the
// instruction set of `Ops` where this is included.
#include <cstddef>

#include "checksum/sha1_lane_rounds.h"
#include "checksum/sha2_functions.h"
#include "checksum/sha2_lane_rounds.h"

namespace velmora::sha_lanes {

template <class Ops, std::size_t kWords>
struct Block {
  [[gnu::always_inline]] VELMORA_LANES_TARGET static void Compress(typename Ops::Vector (&s)[kWords],
                                                                   typename Ops::Vector (&w)[16]) {
    if constexpr (kWords == 5)
      sha1_lanes::CompressBlock<Ops>(s, w);
    else
      sha2_lanes::CompressBlock<Ops, sha2_lanes::Sha256Function>(s, w);
  }
};

}  // namespace velmora::sha_lanes
