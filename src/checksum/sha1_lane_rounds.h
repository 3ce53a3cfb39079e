// SPDX-License-Identifier: Apache-2.0
#pragma once
// The rounds of SHA-1 (FIPS 180-4) over vectors of lanes, one message per lane, written
// once for every instruction set: `Ops` gives the vector operations (lane_ops.h).
// VELMORA_LANES_TARGET must name the instruction set of `Ops` where this is included. All
// is inlined into the caller's loop.
#include <cstdint>
#include <utility>

namespace velmora::sha1_lanes {

// The constants of the four groups of twenty rounds: 2^30 times the square roots of
// 2, 3, 5 and 10.
inline constexpr std::uint32_t kRound[4] = {0x5a827999, 0x6ed9eba1, 0x8f1bbcdc, 0xca62c1d6};

// Round t over the state s, whose word (5 - t % 5) % 5 is "a" at this round and the
// others follow it: renaming instead of moving the five words.
template <class Ops, int kT>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void Round(typename Ops::Vector (&s)[5], typename Ops::Vector w) {
  using Vector = typename Ops::Vector;
  constexpr int a = (5 - kT % 5) % 5;
  const auto at = [&](int i) -> Vector& { return s[(a + i) % 5]; };
  Vector f;
  if constexpr (kT < 20)
    f = Ops::Choose(at(1), at(2), at(3));
  else if constexpr (kT >= 40 && kT < 60)
    f = Ops::Majority(at(1), at(2), at(3));
  else
    f = Ops::Xor3(at(1), at(2), at(3));
  // The new "a" takes the place of "e": round t + 1 takes word (a + 4) % 5 as its a.
  at(4) = Ops::Add(Ops::Add(Ops::template RotateLeft<5>(at(0)), f),
                   Ops::Add(at(4), Ops::Add(w, Ops::Broadcast(kRound[kT / 20]))));
  at(1) = Ops::template RotateLeft<30>(at(1));
}

// Round t with the schedule's word for it, w[t % 16]; from round 16 on that word is first
// extended from the sixteen before it.
template <class Ops, int kT>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void ScheduledRound(typename Ops::Vector (&s)[5],
                                                                      typename Ops::Vector (&w)[16]) {
  constexpr int i = kT % 16;
  if constexpr (kT >= 16)
    w[i] = Ops::template RotateLeft<1>(Ops::Xor3(w[(i + 13) % 16], w[(i + 8) % 16], Ops::Xor(w[(i + 2) % 16], w[i])));
  Round<Ops, kT>(s, w[i]);
}

template <class Ops, int... kT>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void Rounds(typename Ops::Vector (&s)[5],
                                                              typename Ops::Vector (&w)[16],
                                                              std::integer_sequence<int, kT...>) {
  (ScheduledRound<Ops, kT>(s, w), ...);
}

// The 80 rounds of one block over s, with the block's words in w (used up as the
// schedule). 80 is a multiple of five, so "a" is word 0 again at the end.
template <class Ops>
[[gnu::always_inline]] VELMORA_LANES_TARGET inline void CompressBlock(typename Ops::Vector (&s)[5],
                                                                     typename Ops::Vector (&w)[16]) {
  Rounds<Ops>(s, w, std::make_integer_sequence<int, 80>{});
}

}  // namespace velmora::sha1_lanes
