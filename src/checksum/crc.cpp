// SPDX-License-Identifier: Apache-2.0
#include "checksum/crc.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMORA_CRC_X86 1
#endif

namespace velmora::crc {
namespace {

// Eight tables of 256 entries: table k maps a byte to the register contribution of
// that byte followed by k zero bytes, so eight bytes cost eight look-ups.
using SliceTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr std::uint32_t Reverse32(std::uint32_t v) {
  std::uint32_t r = 0;
  for (int i = 0; i < 32; ++i) r |= ((v >> i) & 1u) << (31 - i);
  return r;
}

constexpr std::uint16_t Reverse16(std::uint16_t v) {
  return static_cast<std::uint16_t>(Reverse32(v) >> 16);
}

constexpr std::uint32_t Load32Le(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Reflected (least significant bit first) CRCs in a 32-bit register. A CRC of width w
// whose reflected polynomial q fits in w bits is the 32-bit reflected CRC with the
// same q: its register keeps the upper 32 - w bits clear.
constexpr SliceTables MakeReflectedTables(std::uint32_t reflectedPoly) {
  SliceTables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r & 1u) ? (r >> 1) ^ reflectedPoly : r >> 1;
    t[0][i] = r;
  }
  for (std::size_t k = 1; k < t.size(); ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

std::uint32_t UpdateReflected(const SliceTables& t, std::uint32_t reg, const unsigned char* p,
                              std::size_t n) {
  for (; n >= 8; p += 8, n -= 8) {
    const std::uint32_t lo = reg ^ Load32Le(p);
    const std::uint32_t hi = Load32Le(p + 4);
    reg = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
          t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; n > 0; ++p, --n) reg = t[0][(reg ^ *p) & 0xFF] ^ (reg >> 8);
  return reg;
}

constexpr std::uint32_t kUsbPoly = 0xA001;  // 0x8005 reflected
constexpr std::uint32_t kX25Poly = 0x8408;  // 0x1021 reflected
constexpr SliceTables kUsbTables = MakeReflectedTables(kUsbPoly);
constexpr SliceTables kX25Tables = MakeReflectedTables(kX25Poly);

// CRC-16 with polynomial 0x1021, most significant bit first.
using Msb16Tables = std::array<std::array<std::uint16_t, 256>, 8>;

constexpr Msb16Tables MakeGenibusTables() {
  Msb16Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t r = i << 8;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000u) ? (r << 1) ^ 0x1021u : r << 1;
    t[0][i] = static_cast<std::uint16_t>(r);
  }
  for (std::size_t k = 1; k < t.size(); ++k)
    for (std::size_t i = 0; i < 256; ++i)
      t[k][i] = static_cast<std::uint16_t>((t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 8]);
  return t;
}
constexpr Msb16Tables kGenibusTables = MakeGenibusTables();

// One byte without a table: the byte-swap form of the 0x1021 update.
constexpr std::uint16_t GenibusByte(std::uint16_t reg, unsigned char byte) {
  std::uint32_t r = static_cast<std::uint16_t>((reg >> 8) | (reg << 8));
  r ^= byte;
  r ^= (r & 0xFF) >> 4;
  r ^= (r << 12) & 0xFFFF;
  r ^= (r & 0xFF) << 5;
  return static_cast<std::uint16_t>(r);
}

}  // namespace

namespace portable {

std::uint16_t UpdateUsb(std::uint16_t reg, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint16_t>(UpdateReflected(kUsbTables, reg, data, size));
}

std::uint16_t UpdateX25(std::uint16_t reg, const unsigned char* data, std::size_t size) {
  return static_cast<std::uint16_t>(UpdateReflected(kX25Tables, reg, data, size));
}

std::uint16_t UpdateGenibus(std::uint16_t reg, const unsigned char* p, std::size_t n) {
  const Msb16Tables& t = kGenibusTables;
  for (; n >= 8; p += 8, n -= 8) {
    reg = t[7][p[0] ^ (reg >> 8)] ^ t[6][p[1] ^ (reg & 0xFF)] ^ t[5][p[2]] ^ t[4][p[3]] ^
          t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
  }
  for (; n > 0; ++p, --n) reg = GenibusByte(reg, *p);
  return reg;
}

}  // namespace portable

namespace clmul {

#if VELMORA_CRC_X86

namespace {

// Below this many bytes the folding set-up costs more than it saves.
constexpr std::size_t kMinFoldSize = 64;

// x^n modulo the 32-bit polynomial (given reflected), as the reflected 64-bit operand
// that carry-less multiplication of reflected values needs.
constexpr std::uint64_t FoldConstant(std::uint32_t reflectedPoly, unsigned n) {
  const std::uint64_t poly = (std::uint64_t{1} << 32) | Reverse32(reflectedPoly);
  std::uint64_t r = 1;
  for (unsigned i = 0; i < n; ++i) {
    r <<= 1;
    if (r >> 32) r ^= poly;
  }
  return std::uint64_t{Reverse32(static_cast<std::uint32_t>(r))} << 32;
}

// Folding a 128-bit remainder A = Ahi * x^64 + Alo forward over D bits uses
// Ahi * (x^(D+64) mod P) + Alo * (x^D mod P). The product of two reflected 64-bit
// operands comes out multiplied by x once more, hence D + 63 and D - 1.
struct FoldConstants {
  std::uint64_t by4Lo, by4Hi;  // D = 512: four 16-byte lanes
  std::uint64_t by1Lo, by1Hi;  // D = 128: one lane into the next
};

constexpr FoldConstants MakeFoldConstants(std::uint32_t reflectedPoly) {
  return {FoldConstant(reflectedPoly, 512 + 63), FoldConstant(reflectedPoly, 512 - 1),
          FoldConstant(reflectedPoly, 128 + 63), FoldConstant(reflectedPoly, 128 - 1)};
}

constexpr FoldConstants kUsbFold = MakeFoldConstants(kUsbPoly);
constexpr FoldConstants kX25Fold = MakeFoldConstants(kX25Poly);

#define VELMORA_CLMUL_TARGET __attribute__((target("pclmul,sse4.1")))

// Loads 16 message bytes; with kReverseBits each byte's bit order is reversed, which
// turns a most-significant-bit-first CRC into the reflected one of the same polynomial.
template <bool kReverseBits>
VELMORA_CLMUL_TARGET inline __m128i LoadLane(const unsigned char* p) {
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (kReverseBits) {
    const __m128i nibbleReversed =
        _mm_setr_epi8(0x0, 0x8, 0x4, 0xC, 0x2, 0xA, 0x6, 0xE, 0x1, 0x9, 0x5, 0xD, 0x3, 0xB, 0x7, 0xF);
    const __m128i lowNibbles = _mm_set1_epi8(0x0F);
    const __m128i lo = _mm_and_si128(v, lowNibbles);
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(v, 4), lowNibbles);
    v = _mm_or_si128(_mm_slli_epi16(_mm_shuffle_epi8(nibbleReversed, lo), 4),
                     _mm_shuffle_epi8(nibbleReversed, hi));
  }
  return v;
}

VELMORA_CLMUL_TARGET inline __m128i Fold(__m128i acc, __m128i constants, __m128i next) {
  const __m128i a = _mm_clmulepi64_si128(acc, constants, 0x00);
  const __m128i b = _mm_clmulepi64_si128(acc, constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(a, b), next);
}

// Folds the whole 16-byte lanes of p[0..n) (n >= kMinFoldSize) into the reflected
// register `reg` and returns it; p and n are advanced past the folded lanes, leaving
// fewer than 16 bytes for the caller's table path.
template <bool kReverseBits>
VELMORA_CLMUL_TARGET std::uint32_t FoldLanes(const SliceTables& tables, const FoldConstants& k,
                                             std::uint32_t reg, const unsigned char*& p,
                                             std::size_t& n) {
  const __m128i by4 = _mm_set_epi64x(static_cast<long long>(k.by4Hi), static_cast<long long>(k.by4Lo));
  const __m128i by1 = _mm_set_epi64x(static_cast<long long>(k.by1Hi), static_cast<long long>(k.by1Lo));
  // The register enters as an XOR over the first message bits.
  __m128i x0 = _mm_xor_si128(LoadLane<kReverseBits>(p), _mm_cvtsi32_si128(static_cast<int>(reg)));
  __m128i x1 = LoadLane<kReverseBits>(p + 16);
  __m128i x2 = LoadLane<kReverseBits>(p + 32);
  __m128i x3 = LoadLane<kReverseBits>(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; p += 64, n -= 64) {
    x0 = Fold(x0, by4, LoadLane<kReverseBits>(p));
    x1 = Fold(x1, by4, LoadLane<kReverseBits>(p + 16));
    x2 = Fold(x2, by4, LoadLane<kReverseBits>(p + 32));
    x3 = Fold(x3, by4, LoadLane<kReverseBits>(p + 48));
  }
  x0 = Fold(x0, by1, x1);
  x0 = Fold(x0, by1, x2);
  x0 = Fold(x0, by1, x3);
  for (; n >= 16; p += 16, n -= 16) x0 = Fold(x0, by1, LoadLane<kReverseBits>(p));
  // The 128-bit remainder R stands for the message so far; its CRC from a zero
  // register is R * x^32 mod P, the register we want.
  alignas(16) unsigned char remainder[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(remainder), x0);
  return UpdateReflected(tables, 0, remainder, sizeof remainder);
}

std::uint16_t UpdateReflected16(const SliceTables& tables, const FoldConstants& k,
                                std::uint16_t reg, const unsigned char* p, std::size_t n) {
  std::uint32_t r = reg;
  if (n >= kMinFoldSize) r = FoldLanes<false>(tables, k, r, p, n);
  return static_cast<std::uint16_t>(UpdateReflected(tables, r, p, n));
}

}  // namespace

bool Available() {
  static const bool available = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  }();
  return available;
}

std::uint16_t UpdateUsb(std::uint16_t reg, const unsigned char* data, std::size_t size) {
  return UpdateReflected16(kUsbTables, kUsbFold, reg, data, size);
}

std::uint16_t UpdateX25(std::uint16_t reg, const unsigned char* data, std::size_t size) {
  return UpdateReflected16(kX25Tables, kX25Fold, reg, data, size);
}

std::uint16_t UpdateGenibus(std::uint16_t reg, const unsigned char* p, std::size_t n) {
  if (n >= kMinFoldSize) {
    // With the bits of every byte reversed, the register of the MSB-first CRC is the
    // bit-reversed register of the reflected CRC with the same polynomial.
    const std::uint32_t reflected = FoldLanes<true>(kX25Tables, kX25Fold, Reverse16(reg), p, n);
    reg = Reverse16(static_cast<std::uint16_t>(reflected));
  }
  return portable::UpdateGenibus(reg, p, n);
}

#else  // no carry-less multiplication on this architecture

bool Available() { return false; }
std::uint16_t UpdateUsb(std::uint16_t reg, const unsigned char* data, std::size_t size) {
  return portable::UpdateUsb(reg, data, size);
}
std::uint16_t UpdateX25(std::uint16_t reg, const unsigned char* data, std::size_t size) {
  return portable::UpdateX25(reg, data, size);
}
std::uint16_t UpdateGenibus(std::uint16_t reg, const unsigned char* data, std::size_t size) {
  return portable::UpdateGenibus(reg, data, size);
}

#endif

}  // namespace clmul

std::uint16_t UpdateUsb(std::uint16_t reg, const unsigned char* data, std::size_t size) {
  return clmul::Available() ? clmul::UpdateUsb(reg, data, size) : portable::UpdateUsb(reg, data, size);
}

std::uint16_t UpdateGenibus(std::uint16_t reg, const unsigned char* data, std::size_t size) {
  return clmul::Available() ? clmul::UpdateGenibus(reg, data, size)
                            : portable::UpdateGenibus(reg, data, size);
}

std::uint16_t UpdateX25(std::uint16_t reg, const unsigned char* data, std::size_t size) {
  return clmul::Available() ? clmul::UpdateX25(reg, data, size) : portable::UpdateX25(reg, data, size);
}

}  // namespace velmora::crc
