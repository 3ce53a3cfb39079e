// SPDX-License-Identifier: Apache-2.0
// Our own engines fed directly: the carry-less multiplication path against the
// table path, and arbitrary splits of the input against one piece. (Their results
// against independent tools are checked through HashFile.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "checksum/crc.h"
#include "checksum/gost.h"
#include "checksum/haval.h"
#include "checksum/md4.h"
#include "checksum/md5.h"
#include "reference_vectors.h"

namespace velmora {
namespace {

using Update = std::uint16_t (*)(std::uint16_t, const unsigned char*, std::size_t);

// The three functions share one contract: they take the running register and return the new one,
// with no final complement, so a caller can go on from any earlier result. The tests call `clmul`
// only once crc::clmul::Available() has said yes.
struct CrcPaths {
  const char* name;
  Update portable;
  Update clmul;
  Update dispatched;
};

// BothPathsGiveReferenceValues pairs these rows by index with its own array of expected values, so
// a row added or moved here needs the same change there.
const CrcPaths kCrcs[] = {
    {"usb", crc::portable::UpdateUsb, crc::clmul::UpdateUsb, crc::UpdateUsb},
    {"genibus", crc::portable::UpdateGenibus, crc::clmul::UpdateGenibus, crc::UpdateGenibus},
    {"x25", crc::portable::UpdateX25, crc::clmul::UpdateX25, crc::UpdateX25},
};

// The standard fixes the output of mt19937, so a seed gives the same bytes on each run and a
// failure can be repeated.
std::vector<unsigned char> RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
  return bytes;
}

// Every length around the folding thresholds (16-byte lanes, 64-byte blocks), at
// every alignment, and from registers other than the initial one.
TEST(CrcPathsTest, CarrylessPathEqualsTablePath) {
  // The loops below call `clmul` without asking again, so the skip has to come first.
  if (!crc::clmul::Available()) GTEST_SKIP() << "CPU without carry-less multiplication";
  // The furthest read is offset 15 plus size 19984, which ends at 19999, just inside the 20000
  // bytes. A larger size in the list needs a larger buffer.
  const std::vector<unsigned char> data = RandomBytes(20000, 1);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 300; ++n) sizes.push_back(n);
  for (std::size_t n : {1023, 1024, 1025, 16384, 16385, 19984}) sizes.push_back(n);
  for (const CrcPaths& crc : kCrcs)
    for (std::size_t offset = 0; offset < 16; ++offset)
      for (std::size_t n : sizes)
        for (std::uint16_t reg : {std::uint16_t{0xFFFF}, std::uint16_t{0x1234}}) {
          // Sixteen consecutive start addresses meet each remainder modulo 16 once, wherever the
          // vector's storage begins.
          const unsigned char* p = data.data() + offset;
          ASSERT_EQ(crc.clmul(reg, p, n), crc.portable(reg, p, n))
              << crc.name << " offset " << offset << " size " << n << " reg " << reg;
        }
}

// Both paths reproduce the reference values of the longest reference input.
TEST(CrcPathsTest, BothPathsGiveReferenceValues) {
  // This takes the last row of the table and does not search for the longest, so the table's order
  // matters here.
  const testing::ReferenceCase& c = std::end(testing::kReferenceCases)[-1];
  const std::string input = testing::ReferenceInput(c);
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  // Same order as kCrcs: usb, genibus, x25.
  const std::string_view expected[] = {c.expected.crc16, c.expected.crcccitt, c.expected.fcs16};
  for (std::size_t i = 0; i < std::size(kCrcs); ++i) {
    std::vector<Update> paths = {kCrcs[i].portable, kCrcs[i].dispatched};
    if (crc::clmul::Available()) paths.push_back(kCrcs[i].clmul);
    for (Update update : paths) {
      char text[5];
      // The update functions return the raw register, so the complement is applied here. `~` works
      // on an int: register 0x1234 becomes 0xFFFFEDCB, and the cast cuts it back to 0xEDCB, which
      // fills the four digits and terminator of `text`.
      std::snprintf(text, sizeof text, "%04X", static_cast<std::uint16_t>(~update(crc::kInitial16, p, input.size())));
      EXPECT_EQ(text, expected[i]) << kCrcs[i].name;
    }
  }
}

// Random cut points of one input, sorted, from 0 to its size; pieces may be empty.
std::vector<std::vector<std::size_t>> RandomCuts(std::size_t size, int trials) {
  std::mt19937 rng(3);
  std::vector<std::vector<std::size_t>> all;
  for (int trial = 0; trial < trials; ++trial) {
    std::vector<std::size_t> cuts = {0, size};
    // The modulus is size + 1 so that a cut can also fall on the very end. With 0 and size, the
    // six draws make eight cuts and so seven pieces.
    for (int i = 0; i < 6; ++i) cuts.push_back(rng() % (size + 1));
    // The callers subtract neighbouring cuts as unsigned numbers; out of order, a difference would
    // wrap to a huge length.
    std::sort(cuts.begin(), cuts.end());
    all.push_back(cuts);
  }
  return all;
}

// Digest needs a default constructor, Update(pointer, size) and a Finish whose results compare
// with ==. Each split gets a fresh object, so nothing carries over from the one before.
template <class Digest>
void ExpectSplitsGiveTheWholeDigest(const char* name, const std::vector<unsigned char>& data,
                                    const std::vector<std::vector<std::size_t>>& splits) {
  Digest once;
  once.Update(data.data(), data.size());
  const auto whole = once.Finish();
  for (const auto& cuts : splits) {
    Digest pieces;
    // Neighbouring cuts bound one piece: 0, 10, 10, 5000 gives pieces of 10, 0 and 4990 bytes.
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) pieces.Update(data.data() + cuts[i], cuts[i + 1] - cuts[i]);
    EXPECT_EQ(pieces.Finish(), whole) << name;
  }
}

TEST(StreamingTest, SplitsGiveTheSameResult) {
  const std::vector<unsigned char> data = RandomBytes(5000, 2);
  const auto splits = RandomCuts(data.size(), 50);
  for (const CrcPaths& crc : kCrcs) {
    const std::uint16_t whole = crc.dispatched(crc::kInitial16, data.data(), data.size());
    for (const auto& cuts : splits) {
      // A CRC has no object to hold its state: the returned register is all that passes from piece
      // to piece, and it starts afresh for each split.
      std::uint16_t reg = crc::kInitial16;
      for (std::size_t i = 0; i + 1 < cuts.size(); ++i) reg = crc.dispatched(reg, data.data() + cuts[i], cuts[i + 1] - cuts[i]);
      EXPECT_EQ(reg, whole) << crc.name;
    }
  }
  ExpectSplitsGiveTheWholeDigest<GostR3411_94>("gost", data, splits);
  ExpectSplitsGiveTheWholeDigest<Md4>("md4", data, splits);
  ExpectSplitsGiveTheWholeDigest<Md5>("md5", data, splits);
  ExpectSplitsGiveTheWholeDigest<Haval256Pass5>("haval", data, splits);
}

}  // namespace
}  // namespace velmora
