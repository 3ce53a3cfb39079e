// SPDX-License-Identifier: Apache-2.0
// CHashManager end to end: real files in a temporary directory, every slot against
// results of independent tools, and the exact stored texts.
#include "checksum/hash_manager.h"
#include "checksum/text_form.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/text_form.h"
#include "platform/ascii.h"
#include "reference_vectors.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::kReferenceCases;
using testing::DigestText;
using testing::ReferenceCase;

class HashManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() / (std::string("velmora_checksum_") + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // The text of one slot alone, as the object verification asks for it.
  std::string HashWithSlot(CHashManager& manager, int slot, const std::string& path) {
    manager.SetAllAlgorithms(false);
    EXPECT_TRUE(manager.SetAlgorithm(slot, true));
    std::string text;
    EXPECT_EQ(manager.HashFile(path, text), 0);
    return text;
  }

  fs::path dir_;
};

// Tiger texts show each 64-bit word most significant byte first; tools print the
// byte string with each word least significant byte first.
std::string TigerText(std::string_view hex) {
  std::string swapped;
  for (std::size_t word = 0; word < hex.size(); word += 16)
    for (std::size_t b = 16; b > 0; b -= 2) swapped += hex.substr(word + b - 2, 2);
  return DigestText(swapped);
}

std::string Numeric(std::string_view upperHex) { return "0x" + std::string(upperHex); }

std::vector<std::string> ExpectedTexts(const ReferenceCase& c) {
  const auto& e = c.expected;
  return {Numeric(e.crc16),     Numeric(e.crcccitt), Numeric(e.crc32),   DigestText(e.gost),
          DigestText(e.md4),    DigestText(e.md5),   DigestText(e.sha1), DigestText(e.sha256),
          DigestText(e.sha384), DigestText(e.sha512), TigerText(e.tiger), DigestText(e.haval),
          Numeric(e.fcs16),     Numeric(e.crc32),    Numeric(e.bytes),   "0"};
}

// One manager for all files: nothing may carry over from one file to the next.
TEST_F(HashManagerTest, EverySlotMatchesIndependentToolsAtBlockEdges) {
  CHashManager manager;
  for (const ReferenceCase& c : kReferenceCases) {
    const std::string path = WriteFile(std::string(c.name), testing::ReferenceInput(c));
    const std::vector<std::string> expected = ExpectedTexts(c);
    for (int slot = 0; slot < 16; ++slot)
      EXPECT_EQ(HashWithSlot(manager, slot, path), expected[slot]) << c.name << " slot " << slot;
  }
}

// The plain hex of every slot's text is what the independent tools print, Tiger's byte
// string included; a text that is not its slot's form, and a slot without a checksum,
// give none.
TEST_F(HashManagerTest, PlainHexIsWhatTheToolsPrint) {
  CHashManager manager;
  for (const ReferenceCase& c : kReferenceCases) {
    const std::string path = WriteFile(std::string(c.name), testing::ReferenceInput(c));
    const auto& e = c.expected;
    const std::string_view tools[] = {e.crc16, e.crcccitt, e.crc32,  e.gost,  e.md4,   e.md5,   e.sha1, e.sha256,
                                      e.sha384, e.sha512,  e.tiger,  e.haval, e.fcs16, e.crc32, e.bytes};
    for (int slot = 0; slot < 15; ++slot)
      EXPECT_EQ(PlainHexText(slot, HashWithSlot(manager, slot, path)), LowerAscii(tools[slot]))
          << c.name << " slot " << slot;
    EXPECT_EQ(PlainHexText(15, HashWithSlot(manager, 15, path)), std::nullopt);
  }
  const std::string md5 = HashWithSlot(manager, 5, WriteFile("abc", "abc"));
  const struct {
    int slot;
    std::string text;
  } notTheForm[] = {
      {2, "0xD0E0396"},   {2, "0xD0E0396A0"}, {2, "0xd0e0396a"}, {2, "0XD0E0396A"}, {2, "D0E0396A"},
      {0, "0xD0E0396A"},  {5, md5.substr(1)}, {5, md5 + " "},    {6, md5},         {5, "1" + md5.substr(1)},
      {5, md5.substr(0, 5) + "0" + md5.substr(6)},   // a byte below 0x10 padded with a zero
      {5, md5.substr(0, 1) + "_" + md5.substr(2)},   // no blank before a byte
      {5, std::string(md5).replace(2, 2, "  ")},     // a field of blanks
      {-1, "0x00"},       {16, "0x00"},       {15, "0"},
  };
  for (const auto& c : notTheForm) EXPECT_EQ(PlainHexText(c.slot, c.text), std::nullopt) << c.slot << " '" << c.text << "'";
}

// The stored texts written out in full, blanks and all.
TEST_F(HashManagerTest, EmptyFileTextsAreExact) {
  struct Case {
    int slot;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "0x0000"},
      {1, "0x0000"},
      {2, "0x00000000"},
      {12, "0x0000"},
      {13, "0x00000000"},
      {14, "0x00000000"},
      {5, "0 D4 1D 8C D9 8F  0 B2  4 E9 80  9 98 EC F8 42 7E"},
      {3, "0 CE 85 B9 9C C4 67 52 FF FE E3 5C AB 9A 7B  2 78 AB B4 C2 D2  5 5C FF 68 5A F4 91 2C 49 49  F 8D"},
      {11, "0 BE 41 7B B4 DD 5C FB 76 C7 12 6F 4F 8E EB 15 53 A4 49  3 93  7 B1 A3 CD 45 1D BF DC  F BB E3 30"},
      {10, "0 24 F0 13  C 63 AC 93 32 16 16 6E 76 B1 BB 92 5F F3 73 DE 2D 49 58 4E 7A"},
      {15, "0"},
  };
  const std::string path = WriteFile("empty", "");
  CHashManager manager;
  for (const Case& c : cases) EXPECT_EQ(HashWithSlot(manager, c.slot, path), c.text) << "slot " << c.slot;
}

// With every slot on, numeric slots replace the text in the order 14, 0, 1, 2, 12, 13
// (so slot 13 shows) and the digests follow in the order 3, 11, 4, 5, ..., 10.
TEST_F(HashManagerTest, AllSlotsRenderInTheFixedOrder) {
  const ReferenceCase& abc = kReferenceCases[2];
  ASSERT_EQ(abc.name, "abc");
  const std::vector<std::string> e = ExpectedTexts(abc);
  std::string expected = e[13];
  for (int slot : {3, 11, 4, 5, 6, 7, 8, 9, 10}) expected += e[slot].substr(1);

  CHashManager manager;
  std::string text = "stale";
  ASSERT_EQ(manager.HashFile(WriteFile("abc", "abc"), text), 0);
  EXPECT_EQ(text, expected);
}

TEST_F(HashManagerTest, UnopenableFileLeavesTextUntouched) {
  CHashManager manager;
  for (const fs::path& path : {dir_ / "missing", dir_}) {
    std::string text = "as passed";
    EXPECT_EQ(manager.HashFile(path.string(), text), 1) << path;
    EXPECT_EQ(text, "as passed") << path;
  }
}

TEST_F(HashManagerTest, RefusedSlotLeavesEverySlotOff) {
  const std::string path = WriteFile("digits", "123456789");
  CHashManager manager;
  manager.SetAllAlgorithms(false);
  for (int slot : {16, -1}) EXPECT_FALSE(manager.SetAlgorithm(slot, true)) << slot;
  std::string text;
  EXPECT_EQ(manager.HashFile(path, text), 0);
  EXPECT_EQ(text, "0");
}

// A set abort flag stops after the first read and discards that read's bytes; the
// flag stays set until the caller clears it.
TEST_F(HashManagerTest, AbortFlagDiscardsTheReadAndStaysSet) {
  const std::string path = WriteFile("big", std::string(40000, 'x'));
  CHashManager manager;
  manager.SetAllAlgorithms(false);
  manager.SetAlgorithm(14, true);
  manager.AbortFlag = true;
  for (int run = 0; run < 2; ++run) {
    std::string text;
    EXPECT_EQ(manager.HashFile(path, text), 0);
    EXPECT_EQ(text, "0x00000000");
  }
  manager.AbortFlag = false;
  std::string text;
  EXPECT_EQ(manager.HashFile(path, text), 0);
  EXPECT_EQ(text, "0x00009C40");
}

}  // namespace
}  // namespace velmora
