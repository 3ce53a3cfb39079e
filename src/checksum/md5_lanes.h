#pragma once
// MD5 of several messages at once, one message per 32-bit lane of a vector register:
// MD5's rounds are one long chain of dependent steps, so a core hashing one message
// waits on that chain while its vector units are idle; sixteen chains side by side keep
// them busy. The blocks are compressed here; cutting, padding and the end of each
// message are the caller's (Md5 finishes a lane's message from its state).
#include <cstddef>
#include <cstdint>

#include "checksum/lane_isa.h"

namespace velmora::md5_lanes {

inline constexpr std::size_t kLanes = 16;

// The running states of the lanes: word w of lane i is words[w][i].
struct States {
  alignas(64) std::uint32_t words[4][kLanes];
};

// The instruction sets the lanes run on: AVX-512 (one vector of sixteen lanes) and AVX2
// (two of eight).
using Isa = LaneIsa;

// Whether this CPU and system run the lanes on `isa`.
bool Runs(Isa isa);
// Whether they run on any; Compress must not be called otherwise.
bool Available();

// Adds `blocks` 64-byte blocks to every lane whose bit is set in `active`: lane i's
// blocks lie one after another from base + offsets[i]. The other lanes neither read nor
// change anything. Runs on the fastest instruction set this CPU has.
void Compress(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint16_t active, std::size_t blocks);
// The same on `isa`, which must run (tests compare the sets).
void Compress(Isa isa, States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint16_t active, std::size_t blocks);

namespace detail {
// The AVX2 code, which lives in a file of its own.
void CompressAvx2(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
                  std::uint16_t active, std::size_t blocks);
}  // namespace detail

}  // namespace velmora::md5_lanes
