// SPDX-License-Identifier: Apache-2.0
#pragma once
// The algorithm slots: the slot number is what object lists store, so numbers, names,
// result sizes and text forms are fixed here once and looked up everywhere else.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/ascii.h"

namespace velmora {

// How a slot's result is turned into text.
enum class TextForm : std::uint8_t {
  kNumeric,  // "0x" and the value in upper-case hex, zero-padded to 2 * size digits
  kDigest,   // "0" and per byte a blank plus the byte in a blank-padded 2-char field
  kNothing,  // contributes nothing
};

// Which computation fills a slot.
enum class Engine : std::uint8_t {
  kCrc16Usb,
  kCrc16Genibus,
  kCrc32,
  kCrc16X25,
  kByteCount,
  kGost,
  kMd4,
  kMd5,
  kSha1,
  kSha256,
  kSha384,
  kSha512,
  kTiger,
  kHaval,
  kNone,
};

struct SlotInfo {
  std::int32_t slot;
  std::string_view name;  // the CLI name
  std::size_t size;       // result bytes
  TextForm form;
  Engine engine;
};

inline constexpr std::size_t kSlotCount = 16;

inline constexpr std::array<SlotInfo, kSlotCount> kSlots = {{
    {0, "crc16", 2, TextForm::kNumeric, Engine::kCrc16Usb},
    {1, "crcccitt", 2, TextForm::kNumeric, Engine::kCrc16Genibus},
    {2, "crc32", 4, TextForm::kNumeric, Engine::kCrc32},
    {3, "gost", 32, TextForm::kDigest, Engine::kGost},
    {4, "md4", 16, TextForm::kDigest, Engine::kMd4},
    {5, "md5", 16, TextForm::kDigest, Engine::kMd5},
    {6, "sha1", 20, TextForm::kDigest, Engine::kSha1},
    {7, "sha256", 32, TextForm::kDigest, Engine::kSha256},
    {8, "sha384", 48, TextForm::kDigest, Engine::kSha384},
    {9, "sha512", 64, TextForm::kDigest, Engine::kSha512},
    {10, "tiger", 24, TextForm::kDigest, Engine::kTiger},
    {11, "haval", 32, TextForm::kDigest, Engine::kHaval},
    // The 32-bit frame check sequence is the same function as slot 2.
    {12, "fcs16", 2, TextForm::kNumeric, Engine::kCrc16X25},
    {13, "fcs32", 4, TextForm::kNumeric, Engine::kCrc32},
    {14, "bytes", 4, TextForm::kNumeric, Engine::kByteCount},
    {15, "none", 0, TextForm::kNothing, Engine::kNone},
}};

// Stored texts were rendered in this order: each numeric slot replaces the text, each
// digest slot appends to it.
inline constexpr std::array<std::int32_t, kSlotCount> kRenderOrder = {14, 0, 1,  2, 12, 13, 3, 11,
                                                                      4,  5, 6,  7, 8,  9,  10, 15};

constexpr bool SlotsAreConsistent() {
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (kSlots[i].slot != static_cast<std::int32_t>(i)) return false;
    bool rendered = false;
    for (std::int32_t s : kRenderOrder) rendered = rendered || s == kSlots[i].slot;
    if (!rendered) return false;
  }
  return true;
}
static_assert(SlotsAreConsistent(), "slot table rows must be in slot order and each rendered once");

// The row of slot number `slot`; nullptr for a number outside 0..15.
constexpr const SlotInfo* FindSlot(std::int32_t slot) {
  return slot >= 0 && slot < static_cast<std::int32_t>(kSlotCount) ? &kSlots[static_cast<std::size_t>(slot)]
                                                                     : nullptr;
}

// A slot number 0..15 written in decimal, or a slot's CLI name in any letter case.
constexpr std::optional<std::int32_t> ParseSlot(std::string_view text) {
  for (const SlotInfo& info : kSlots)
    if (EqualsIgnoreAsciiCase(info.name, text)) return info.slot;
  if (text.empty() || text.size() > 2) return std::nullopt;
  std::int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value >= static_cast<std::int32_t>(kSlotCount)) return std::nullopt;
  return value;
}

}  // namespace velmora
