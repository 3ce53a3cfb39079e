// SPDX-License-Identifier: Apache-2.0
#include "checksum/haval.h"

#include <array>
#include <cstring>
#include <utility>

namespace velmora {
namespace {

// The fractional part of pi, 32 bits a word: the first eight are the initial state,
// the next 128 the step constants of passes 2 to 5 (pass 1 adds none).
constexpr std::array<std::uint32_t, 136> kPi = {
    0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344, 0xA4093822, 0x299F31D0, 0x082EFA98, 0xEC4E6C89,
    0x452821E6, 0x38D01377, 0xBE5466CF, 0x34E90C6C, 0xC0AC29B7, 0xC97C50DD, 0x3F84D5B5, 0xB5470917,
    0x9216D5D9, 0x8979FB1B, 0xD1310BA6, 0x98DFB5AC, 0x2FFD72DB, 0xD01ADFB7, 0xB8E1AFED, 0x6A267E96,
    0xBA7C9045, 0xF12C7F99, 0x24A19947, 0xB3916CF7, 0x0801F2E2, 0x858EFC16, 0x636920D8, 0x71574E69,
    0xA458FEA3, 0xF4933D7E, 0x0D95748F, 0x728EB658, 0x718BCD58, 0x82154AEE, 0x7B54A41D, 0xC25A59B5,
    0x9C30D539, 0x2AF26013, 0xC5D1B023, 0x286085F0, 0xCA417918, 0xB8DB38EF, 0x8E79DCB0, 0x603A180E,
    0x6C9E0E8B, 0xB01E8A3E, 0xD71577C1, 0xBD314B27, 0x78AF2FDA, 0x55605C60, 0xE65525F3, 0xAA55AB94,
    0x57489862, 0x63E81440, 0x55CA396A, 0x2AAB10B6, 0xB4CC5C34, 0x1141E8CE, 0xA15486AF, 0x7C72E993,
    0xB3EE1411, 0x636FBC2A, 0x2BA9C55D, 0x741831F6, 0xCE5C3E16, 0x9B87931E, 0xAFD6BA33, 0x6C24CF5C,
    0x7A325381, 0x28958677, 0x3B8F4898, 0x6B4BB9AF, 0xC4BFE81B, 0x66282193, 0x61D809CC, 0xFB21A991,
    0x487CAC60, 0x5DEC8032, 0xEF845D5D, 0xE98575B1, 0xDC262302, 0xEB651B88, 0x23893E81, 0xD396ACC5,
    0x0F6D6FF3, 0x83F44239, 0x2E0B4482, 0xA4842004, 0x69C8F04A, 0x9E1F9B5E, 0x21C66842, 0xF6E96C9A,
    0x670C9C61, 0xABD388F0, 0x6A51A0D2, 0xD8542F68, 0x960FA728, 0xAB5133A3, 0x6EEF0B6C, 0x137A3BE4,
    0xBA3BF050, 0x7EFB2A98, 0xA1F1651D, 0x39AF0176, 0x66CA593E, 0x82430E88, 0x8CEE8619, 0x456F9FB4,
    0x7D84A5C3, 0x3B8B5EBE, 0xE06F75D8, 0x85C12073, 0x401A449F, 0x56C16AA6, 0x4ED3AA62, 0x363F7706,
    0x1BFEDF72, 0x429B023D, 0x37D0D724, 0xD00A1248, 0xDB0FEAD3, 0x49F1C09B, 0x075372C9, 0x80991B7B,
    0x25D479D8, 0xF6E8DEF7, 0xE3FE501A, 0xB6794C3B, 0x976CE0BD, 0x04C006BA, 0xC1A94FB6, 0x409F60C4,
};

// The order in which each pass takes the 32 words of a block.
constexpr std::array<std::array<std::uint8_t, 32>, 5> kWordOrder = {{
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
     16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    {5, 14, 26, 18, 11, 28, 7, 16, 0, 23, 20, 22, 1, 10, 4, 8,
     30, 3, 21, 9, 17, 24, 29, 6, 19, 12, 15, 13, 2, 25, 31, 27},
    {19, 9, 4, 20, 28, 17, 8, 22, 29, 14, 25, 12, 24, 30, 16, 26,
     31, 15, 7, 3, 1, 0, 18, 27, 13, 6, 21, 10, 23, 11, 5, 2},
    {24, 4, 0, 14, 2, 7, 28, 23, 26, 6, 30, 20, 18, 25, 19, 3,
     22, 11, 31, 21, 8, 27, 12, 9, 1, 29, 5, 15, 17, 10, 16, 13},
    {27, 3, 21, 26, 17, 11, 20, 29, 19, 0, 12, 7, 13, 8, 31, 10,
     5, 9, 14, 30, 18, 6, 28, 24, 2, 23, 16, 22, 4, 1, 25, 15},
}};

constexpr bool EachOrderIsAPermutation() {
  for (const auto& order : kWordOrder) {
    std::uint32_t seen = 0;
    for (std::uint8_t w : order) seen |= std::uint32_t{1} << w;
    if (seen != 0xFFFFFFFFu) return false;
  }
  return true;
}
static_assert(EachOrderIsAPermutation());

// The input permutation of each pass's Boolean function for 5 passes: the function
// receives (x6, ..., x0) = (x[p[0]], ..., x[p[6]]).
constexpr std::array<std::array<std::uint8_t, 7>, 5> kPhi = {{
    {3, 4, 1, 0, 5, 2, 6},
    {6, 2, 1, 0, 3, 4, 5},
    {2, 6, 0, 4, 3, 1, 5},
    {1, 5, 3, 2, 0, 4, 6},
    {2, 5, 0, 6, 4, 3, 1},
}};

// The Boolean function of each pass, rearranged from its sum-of-products form. With
// the input permutations above, the word the previous step has just written (role x0)
// arrives as x3 for kPass 0 and 1, as x4 for kPass 2 and 4 and as x2 for kPass 3; each
// function meets that word with one AND and one XOR, last, so everything else is
// computed while the previous step still runs.
template <int kPass>
inline std::uint32_t F(std::uint32_t x6, std::uint32_t x5, std::uint32_t x4, std::uint32_t x3,
                       std::uint32_t x2, std::uint32_t x1, std::uint32_t x0) {
  static_assert(kPass >= 0 && kPass < 5);
  if constexpr (kPass == 0) {
    return ((x1 & (x0 ^ x4)) ^ (x2 & x5) ^ x0) ^ (x3 & x6);
  } else if constexpr (kPass == 1) {
    const std::uint32_t y = (x4 & x5) ^ x0;
    return ((x1 & (x2 ^ x4)) ^ y ^ (x2 & (x6 ^ y))) ^ (x3 & ((x1 & x2) ^ x5));
  } else if constexpr (kPass == 2) {
    return ((x3 & ((x1 & x2) ^ x6 ^ x0)) ^ (x2 & x5) ^ x0) ^ (x4 & x1);
  } else if constexpr (kPass == 3) {
    return ((x4 & ((x3 | x6) ^ x1 ^ x5 ^ x0)) ^ (x3 & (x5 ^ x6)) ^ x0) ^
           (x2 & ((x1 & x3) ^ (x4 & x5) ^ x6));
  } else {
    return ((x0 & ((x1 & x2 & x3) ^ ~x5)) ^ (x2 & x5) ^ (x3 & x6)) ^ (x4 & x1);
  }
}

constexpr std::uint32_t RotateRight(std::uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

// Step j of a pass updates t[7 - j mod 8]; in step j the roles x0..x7 fall on
// t[(i - j) mod 8], so the working words never move. The terms that do not depend on
// the function value are summed first, for the same reason as above.
//
// The steps and passes are forced inline: only once all 160 steps sit in Compress do
// the eight working words stay in registers; as separate functions they pass through
// memory from step to step.
template <int kPass, int kStep>
[[gnu::always_inline]] inline void Step(std::uint32_t (&t)[8], const std::uint32_t (&w)[32]) {
  constexpr auto x = [](int i) { return (i - kStep + 8) & 7; };
  constexpr auto& p = kPhi[kPass];
  const auto input = [&](int i) { return t[x(p[i])]; };
  const std::uint32_t f = F<kPass>(input(0), input(1), input(2), input(3), input(4), input(5), input(6));
  constexpr std::uint32_t k = kPass == 0 ? 0 : kPi[8 + 32 * (kPass - 1) + kStep];
  std::uint32_t& x7 = t[x(7)];
  x7 = (RotateRight(x7, 11) + w[kWordOrder[kPass][kStep]] + k) + RotateRight(f, 7);
}

template <int kPass, int... kSteps>
[[gnu::always_inline]] inline void Pass(std::uint32_t (&t)[8], const std::uint32_t (&w)[32],
                                        std::integer_sequence<int, kSteps...>) {
  (Step<kPass, kSteps>(t, w), ...);
}

}  // namespace

void Haval256Pass5::Reset() {
  std::memcpy(state_, kPi.data(), sizeof state_);
  byteCount_ = 0;
  buffer_.Clear();
}

void Haval256Pass5::Compress(const unsigned char* block) {
  std::uint32_t w[32];
  LoadLittleEndianWords(block, w);
  std::uint32_t t[8];
  std::memcpy(t, state_, sizeof t);
  constexpr auto steps = std::make_integer_sequence<int, 32>{};
  Pass<0>(t, w, steps);
  Pass<1>(t, w, steps);
  Pass<2>(t, w, steps);
  Pass<3>(t, w, steps);
  Pass<4>(t, w, steps);
  for (int i = 0; i < 8; ++i) state_[i] += t[i];
}

void Haval256Pass5::Update(const unsigned char* data, std::size_t size) {
  byteCount_ += size;
  buffer_.Feed(data, size, [this](const unsigned char* block) { Compress(block); });
}

Haval256Pass5::Digest Haval256Pass5::Finish() {
  // 0x01, zeros up to 118 mod 128, then version 1 / 5 passes / 256-bit output in two
  // bytes, then the message length in bits, least significant byte first.
  const std::uint64_t bits = byteCount_ * 8;
  unsigned char padding[1 + 127 + 10] = {0x01};
  const std::size_t zeros = (128 + 117 - buffer_.pendingSize()) % 128;
  unsigned char* trailer = padding + 1 + zeros;
  trailer[0] = 0x29;
  trailer[1] = 0x40;
  for (int i = 0; i < 8; ++i) trailer[2 + i] = static_cast<unsigned char>(bits >> (8 * i));
  Update(padding, 1 + zeros + 10);

  Digest digest;
  StoreLittleEndianWords(state_, digest.data());
  std::memset(state_, 0, sizeof state_);
  byteCount_ = 0;
  buffer_.Clear();
  return digest;
}

}  // namespace velmora
