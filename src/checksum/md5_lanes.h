#pragma once
// MD5 of several messages at once, one message per 32-bit lane of a vector register:
// MD5's rounds are one long chain of dependent steps, so a core hashing one message
// waits on that chain while its vector units are idle; sixteen chains side by side keep
// them busy. The blocks are compressed here; cutting, padding and the end of each
// message are the caller's (Md5 finishes a lane's message from its state).
#include <cstddef>
#include <cstdint>

namespace velmora::md5_lanes {

inline constexpr std::size_t kLanes = 16;

// The running states of the lanes: word w of lane i is words[w][i].
struct States {
  alignas(64) std::uint32_t words[4][kLanes];
};

// Whether this CPU and system run the lanes (AVX-512F with its registers saved by the
// system); Compress must not be called otherwise.
bool Available();

// Adds `blocks` 64-byte blocks to every lane whose bit is set in `active`: lane i's
// blocks lie one after another from base + offsets[i]. The other lanes neither read nor
// change anything.
void Compress(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
              std::uint16_t active, std::size_t blocks);

}  // namespace velmora::md5_lanes
