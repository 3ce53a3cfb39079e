// SPDX-License-Identifier: Apache-2.0
#include "checksum/md4.h"

#include <utility>

namespace velmora {
namespace {

constexpr int kShift[3][4] = {{3, 7, 11, 19}, {3, 5, 9, 13}, {3, 9, 11, 15}};
constexpr int kWord[3][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
    {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
    {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15},
};
constexpr std::uint32_t kRoundConstant[3] = {0, 0x5A827999, 0x6ED9EBA1};

constexpr std::uint32_t RotateLeft(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Step i updates s[-i mod 4]; the other three words are b, c, d in that order, and b
// is the word the previous step has just written.
template <int kStep>
inline void Step(std::uint32_t (&s)[4], const std::uint32_t (&x)[16]) {
  constexpr int round = kStep / 16;
  std::uint32_t& a = s[(64 - kStep) % 4];
  const std::uint32_t b = s[(65 - kStep) % 4];
  const std::uint32_t c = s[(66 - kStep) % 4];
  const std::uint32_t d = s[(67 - kStep) % 4];
  std::uint32_t t = a + x[kWord[round][kStep % 16]] + kRoundConstant[round];
  if constexpr (round == 0) t += d ^ (b & (c ^ d));
  // The majority's two terms never share a bit, so they may be added; the one without
  // b joins the sum before b is ready.
  if constexpr (round == 1) t = t + (c & d) + (b & (c ^ d));
  if constexpr (round == 2) t += b ^ c ^ d;
  a = RotateLeft(t, kShift[round][kStep % 4]);
}

template <int... kSteps>
inline void Steps(std::uint32_t (&s)[4], const std::uint32_t (&x)[16], std::integer_sequence<int, kSteps...>) {
  (Step<kSteps>(s, x), ...);
}

}  // namespace

namespace md4 {

void Compress(std::uint32_t (&state)[4], const unsigned char* block) {
  CompressMd4FamilyBlock(state, block, [](std::uint32_t (&s)[4], const std::uint32_t (&x)[16]) {
    Steps(s, x, std::make_integer_sequence<int, 48>{});
  });
}

}  // namespace md4

}  // namespace velmora
