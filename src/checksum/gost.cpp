// SPDX-License-Identifier: Apache-2.0
#include "checksum/gost.h"

#include <cstring>

namespace velmora {
namespace {

using Words = std::array<std::uint32_t, 8>;
using Halves = std::array<std::uint16_t, 16>;

// The S-boxes of the test parameter set; box 0 substitutes the least significant
// nibble of a 32-bit value, box 7 the most significant.
constexpr std::uint8_t kSBox[8][16] = {
    {4, 10, 9, 2, 13, 8, 0, 14, 6, 11, 1, 12, 7, 15, 5, 3},
    {14, 11, 4, 12, 6, 13, 15, 10, 2, 3, 8, 1, 0, 7, 5, 9},
    {5, 8, 1, 13, 10, 3, 4, 2, 14, 15, 12, 7, 6, 0, 9, 11},
    {7, 13, 10, 1, 0, 8, 9, 15, 14, 4, 6, 12, 11, 2, 5, 3},
    {6, 12, 7, 1, 5, 15, 13, 8, 4, 10, 9, 14, 0, 3, 11, 2},
    {4, 11, 10, 0, 7, 2, 1, 13, 3, 6, 8, 5, 9, 12, 15, 14},
    {13, 11, 4, 1, 3, 15, 5, 9, 0, 10, 14, 7, 6, 8, 2, 12},
    {1, 15, 13, 0, 5, 7, 10, 4, 9, 2, 3, 14, 6, 11, 8, 12},
};

constexpr std::uint32_t RotateLeft(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

// Table k substitutes byte k of the round input through boxes 2k and 2k+1 and applies
// the round's rotation by 11, so a round costs four look-ups.
using RoundTables = std::array<std::array<std::uint32_t, 256>, 4>;

constexpr RoundTables MakeRoundTables() {
  RoundTables t{};
  for (int k = 0; k < 4; ++k)
    for (std::uint32_t b = 0; b < 256; ++b) {
      const std::uint32_t substituted = kSBox[2 * k][b & 15] | std::uint32_t{kSBox[2 * k + 1][b >> 4]} << 4;
      t[k][b] = RotateLeft(substituted << (8 * k), 11);
    }
  return t;
}
constexpr RoundTables kRound = MakeRoundTables();

inline std::uint32_t RoundFunction(std::uint32_t x) {
  return kRound[0][x & 0xFF] ^ kRound[1][(x >> 8) & 0xFF] ^ kRound[2][(x >> 16) & 0xFF] ^ kRound[3][x >> 24];
}

// Four GOST 28147-89 encryptions at once, block i under key i; interleaving the four
// independent round chains keeps the look-ups in flight.
inline void EncryptFour(const Words (&keys)[4], std::uint32_t (&lo)[4], std::uint32_t (&hi)[4]) {
#pragma GCC unroll 16
  for (int round = 0; round < 32; round += 2) {
    // Subkeys 0..7 three times, then 7..0.
    const int a = round < 24 ? round % 8 : 7 - round % 8;
    const int b = round < 24 ? a + 1 : a - 1;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) hi[i] ^= RoundFunction(lo[i] + keys[i][a]);
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) lo[i] ^= RoundFunction(hi[i] + keys[i][b]);
  }
}

// A: the 64-bit words (y4, y3, y2, y1) become (y1 ^ y2, y4, y3, y2).
inline Words TransformA(const Words& y) {
  return {y[2], y[3], y[4], y[5], y[6], y[7], y[0] ^ y[2], y[1] ^ y[3]};
}

// P: byte i + 4k of the key is byte 8i + k of the input.
inline Words TransformP(const Words& y) {
  Words out;
  for (int k = 0; k < 8; ++k) {
    const int shift = 8 * (k & 3);
    const int word = k >> 2;
    out[k] = ((y[word] >> shift) & 0xFF) | ((y[word + 2] >> shift) & 0xFF) << 8 |
             ((y[word + 4] >> shift) & 0xFF) << 16 | ((y[word + 6] >> shift) & 0xFF) << 24;
  }
  return out;
}

// The shift register psi over sixteen 16-bit words is linear, so psi^n maps each
// output word to the XOR of a fixed set of input words; those sets are computed here.
using PsiMasks = std::array<std::uint16_t, 16>;

constexpr PsiMasks PsiPower(int n) {
  PsiMasks m{};
  for (int i = 0; i < 16; ++i) m[i] = static_cast<std::uint16_t>(1u << i);
  for (int step = 0; step < n; ++step) {
    const std::uint16_t top = m[0] ^ m[1] ^ m[2] ^ m[3] ^ m[12] ^ m[15];
    for (int i = 0; i < 15; ++i) m[i] = m[i + 1];
    m[15] = top;
  }
  return m;
}

template <int kPower>
inline Halves Psi(const Halves& y) {
  static constexpr PsiMasks kMasks = PsiPower(kPower);
  Halves out{};
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i)
#pragma GCC unroll 16
    for (int j = 0; j < 16; ++j)
      if (kMasks[i] >> j & 1) out[i] ^= y[j];
  return out;
}

inline Halves ToHalves(const Words& w) {
  Halves h;
  for (int i = 0; i < 8; ++i) {
    h[2 * i] = static_cast<std::uint16_t>(w[i]);
    h[2 * i + 1] = static_cast<std::uint16_t>(w[i] >> 16);
  }
  return h;
}

inline Words ToWords(const Halves& h) {
  Words w;
  for (int i = 0; i < 8; ++i) w[i] = h[2 * i] | std::uint32_t{h[2 * i + 1]} << 16;
  return w;
}

// The constant mixed into the second key update, least significant word first.
constexpr Words kC3 = {0xff00ff00, 0xff00ff00, 0x00ff00ff, 0x00ff00ff,
                       0x00ffff00, 0xff0000ff, 0x000000ff, 0xff00ffff};

}  // namespace

void GostR3411_94::Reset() {
  hash_.fill(0);
  sum_.fill(0);
  bitCount_ = 0;
  buffer_.Clear();
}

void GostR3411_94::Compress(const Words& m) {
  Words keys[4];
  Words u = hash_;
  Words v = m;
  for (int j = 0; j < 4; ++j) {
    if (j > 0) {
      u = TransformA(u);
      if (j == 2)
        for (int i = 0; i < 8; ++i) u[i] ^= kC3[i];
      v = TransformA(TransformA(v));
    }
    Words w;
    for (int i = 0; i < 8; ++i) w[i] = u[i] ^ v[i];
    keys[j] = TransformP(w);
  }

  std::uint32_t lo[4], hi[4];
  for (int i = 0; i < 4; ++i) {
    lo[i] = hash_[2 * i];
    hi[i] = hash_[2 * i + 1];
  }
  EncryptFour(keys, lo, hi);
  Words s;
  for (int i = 0; i < 4; ++i) {
    // The last round does not swap the halves.
    s[2 * i] = hi[i];
    s[2 * i + 1] = lo[i];
  }

  // H' = psi^61(H ^ psi(M ^ psi^12(S)))
  Halves t = Psi<12>(ToHalves(s));
  const Halves mh = ToHalves(m);
  for (int i = 0; i < 16; ++i) t[i] ^= mh[i];
  t = Psi<1>(t);
  const Halves hh = ToHalves(hash_);
  for (int i = 0; i < 16; ++i) t[i] ^= hh[i];
  hash_ = ToWords(Psi<61>(t));
}

void GostR3411_94::AddToSum(const Words& block) {
  std::uint64_t carry = 0;
  for (int i = 0; i < 8; ++i) {
    const std::uint64_t total = std::uint64_t{sum_[i]} + block[i] + carry;
    sum_[i] = static_cast<std::uint32_t>(total);
    carry = total >> 32;
  }
}

void GostR3411_94::HashBlock(const unsigned char* block) {
  Words words;
  LoadLittleEndianWords(block, words);
  AddToSum(words);
  Compress(words);
}

void GostR3411_94::Update(const unsigned char* data, std::size_t size) {
  // Compressing a full block at once, rather than only when more input follows, gives
  // the same result: the last full block is compressed the same way at the end.
  bitCount_ += 8 * std::uint64_t{size};
  buffer_.Feed(data, size, [this](const unsigned char* block) { HashBlock(block); });
}

GostR3411_94::Digest GostR3411_94::Finish() {
  if (buffer_.pendingSize() > 0) {
    // The last partial block is zero-filled; the bit count holds its real length.
    unsigned char last[32] = {};
    std::memcpy(last, buffer_.pending(), buffer_.pendingSize());
    HashBlock(last);
  }
  const Words length = {static_cast<std::uint32_t>(bitCount_), static_cast<std::uint32_t>(bitCount_ >> 32)};
  Compress(length);
  Compress(sum_);
  Digest digest;
  StoreLittleEndianWords(hash_, digest.data());
  return digest;
}

}  // namespace velmora
