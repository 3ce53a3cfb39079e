// SPDX-License-Identifier: Apache-2.0
#pragma once
// MD5's 64 steps (md5_rounds.h) over vectors of lanes, one message per lane, written once
// for every instruction set: `Ops` gives the vector operations (lane_ops.h).
// VELMORA_LANES_TARGET must name the instruction set of `Ops` where this is included. All
// is inlined into the caller's loop.
#include <utility>

#include "checksum/md5_rounds.h"

namespace velmora::md5 {

// The round function of step t: F = b ? c : d, G = d ? b : c, H = b ^ c ^ d,
// I = c ^ (b | ~d).
template <class Ops, int kStep>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline typename Ops::Vector RoundFunction(typename Ops::Vector b,
                                                                                      typename Ops::Vector c,
                                                                                      typename Ops::Vector d) {
  if constexpr (Round(kStep) == 0) return Ops::Choose(b, c, d);
  if constexpr (Round(kStep) == 1) return Ops::Choose(d, b, c);
  if constexpr (Round(kStep) == 2) return Ops::Xor3(b, c, d);
  if constexpr (Round(kStep) == 3) return Ops::OrNotXor(b, c, d);
}

template <class Ops, int kStep>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void Step(typename Ops::Vector (&s)[4],
                                                             const typename Ops::Vector (&x)[16]) {
  auto& a = s[WordA(kStep)];
  const auto b = s[WordB(kStep)];
  const auto t = Ops::Add(Ops::Add(a, x[MessageWord(kStep)]), Ops::Broadcast(kSine[kStep]));
  const auto f = RoundFunction<Ops, kStep>(b, s[WordC(kStep)], s[WordD(kStep)]);
  a = Ops::Add(b, Ops::template RotateLeft<Shift(kStep)>(Ops::Add(t, f)));
}

template <class Ops, int... kSteps>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void Steps(typename Ops::Vector (&s)[4],
                                                              const typename Ops::Vector (&x)[16],
                                                              std::integer_sequence<int, kSteps...>) {
  (Step<Ops, kSteps>(s, x), ...);
}

// The 64 steps of one block over s, with the block's words in x.
template <class Ops>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void CompressBlock(typename Ops::Vector (&s)[4],
                                                                     const typename Ops::Vector (&x)[16]) {
  Steps<Ops>(s, x, std::make_integer_sequence<int, 64>{});
}

}  // namespace velmora::md5
