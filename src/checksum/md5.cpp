// SPDX-License-Identifier: Apache-2.0
#include "checksum/md5.h"

#include <utility>

#include "checksum/md5_rounds.h"

namespace velmora {
namespace {

using namespace md5;

constexpr std::uint32_t RotateLeft(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

template <int kStep>
inline void Step(std::uint32_t (&s)[4], const std::uint32_t (&x)[16]) {
  constexpr int round = Round(kStep);
  std::uint32_t& a = s[WordA(kStep)];
  const std::uint32_t b = s[WordB(kStep)];
  const std::uint32_t c = s[WordC(kStep)];
  const std::uint32_t d = s[WordD(kStep)];
  std::uint32_t t = a + x[MessageWord(kStep)] + kSine[kStep];
  // G's two terms never share a bit, so adding them equals OR-ing them; adding lets
  // the term without b join the sum before b is ready.
  if constexpr (round == 0) t += d ^ (b & (c ^ d));
  if constexpr (round == 1) t = t + (c & ~d) + (b & d);
  if constexpr (round == 2) t += b ^ c ^ d;
  if constexpr (round == 3) t += c ^ (b | ~d);
  a = b + RotateLeft(t, Shift(kStep));
}

template <int... kSteps>
inline void Steps(std::uint32_t (&s)[4], const std::uint32_t (&x)[16], std::integer_sequence<int, kSteps...>) {
  (Step<kSteps>(s, x), ...);
}

}  // namespace

namespace md5 {

void Compress(std::uint32_t (&state)[4], const unsigned char* block) {
  CompressMd4FamilyBlock(state, block, [](std::uint32_t (&s)[4], const std::uint32_t (&x)[16]) {
    Steps(s, x, std::make_integer_sequence<int, 64>{});
  });
}

}  // namespace md5

}  // namespace velmora
