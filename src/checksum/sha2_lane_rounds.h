// SPDX-License-Identifier: Apache-2.0
#pragma once
// The rounds of SHA-256 and SHA-512 (FIPS 180-4) over vectors of lanes, one message per
// lane, written once for both word widths and every instruction set. `Ops` gives the
// vector operations of one instruction set and width (lane_ops.h); `Function` gives
// kRounds, the round constants kRound and the rotation amounts (sha2_functions.h).
// VELMORA_LANES_TARGET must name the instruction set of `Ops` where this is included. All is
// inlined into the caller's loop: a round left as a call keeps the state in memory.
#include <utility>

namespace velmora::sha2_lanes {

// x ror a ^ x ror b ^ x ror c: the big sigma functions.
template <class Ops, const int (&kAmounts)[3]>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline typename Ops::Vector BigSigma(typename Ops::Vector x) {
  return Ops::Xor3(Ops::template RotateRight<kAmounts[0]>(x), Ops::template RotateRight<kAmounts[1]>(x),
                   Ops::template RotateRight<kAmounts[2]>(x));
}

// x ror a ^ x ror b ^ x >> c: the small sigma functions of the schedule.
template <class Ops, const int (&kAmounts)[3]>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline typename Ops::Vector SmallSigma(typename Ops::Vector x) {
  return Ops::Xor3(Ops::template RotateRight<kAmounts[0]>(x), Ops::template RotateRight<kAmounts[1]>(x),
                   Ops::template ShiftRight<kAmounts[2]>(x));
}

// Round t over the state s, whose word (8 - t % 8) % 8 is "a" at this round and the
// others follow it: renaming instead of moving the eight words.
template <class Ops, class Function, int kT>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void Round(typename Ops::Vector (&s)[8], typename Ops::Vector w) {
  using Vector = typename Ops::Vector;
  constexpr int a = (8 - kT % 8) % 8;
  const auto at = [&](int i) -> Vector& { return s[(a + i) % 8]; };
  const Vector k = Ops::Broadcast(Function::kRound[kT]);
  const Vector t1 = Ops::Add(Ops::Add(at(7), BigSigma<Ops, Function::kBigSigma1>(at(4))),
                             Ops::Add(Ops::Choose(at(4), at(5), at(6)), Ops::Add(w, k)));
  const Vector t2 = Ops::Add(BigSigma<Ops, Function::kBigSigma0>(at(0)), Ops::Majority(at(0), at(1), at(2)));
  at(3) = Ops::Add(at(3), t1);
  at(7) = Ops::Add(t1, t2);  // the new "a": round t + 1 takes word (a + 7) % 8 as its a
}

// Round t with the schedule's word for it, w[t % 16]; from round 16 on that word is first
// extended from the sixteen before it.
template <class Ops, class Function, int kT>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void ScheduledRound(typename Ops::Vector (&s)[8],
                                                                      typename Ops::Vector (&w)[16]) {
  constexpr int i = kT % 16;
  if constexpr (kT >= 16)
    w[i] = Ops::Add(Ops::Add(w[i], SmallSigma<Ops, Function::kSmallSigma0>(w[(i + 1) % 16])),
                    Ops::Add(w[(i + 9) % 16], SmallSigma<Ops, Function::kSmallSigma1>(w[(i + 14) % 16])));
  Round<Ops, Function, kT>(s, w[i]);
}

template <class Ops, class Function, int... kT>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void Rounds(typename Ops::Vector (&s)[8],
                                                              typename Ops::Vector (&w)[16],
                                                              std::integer_sequence<int, kT...>) {
  (ScheduledRound<Ops, Function, kT>(s, w), ...);
}

// Every round of one block over s, with the block's words in w (used up as the schedule).
// The rounds are a multiple of eight, so "a" is word 0 again at the end: no word moved.
template <class Ops, class Function>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void CompressBlock(typename Ops::Vector (&s)[8],
                                                                     typename Ops::Vector (&w)[16]) {
  static_assert(Function::kRounds % 8 == 0);
  Rounds<Ops, Function>(s, w, std::make_integer_sequence<int, Function::kRounds>{});
}

}  // namespace velmora::sha2_lanes
