// Our own engines fed directly: the carry-less multiplication path against the
// table path, and arbitrary splits of the input against one piece.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "checksum/crc.h"
#include "checksum/gost.h"
#include "checksum/haval.h"
#include "checksum/md5.h"
#include "reference_vectors.h"

namespace velmora {
namespace {

using Update = std::uint16_t (*)(std::uint16_t, const unsigned char*, std::size_t);

struct CrcPaths {
  const char* name;
  Update portable;
  Update clmul;
  Update dispatched;
};

const CrcPaths kCrcs[] = {
    {"usb", crc::portable::UpdateUsb, crc::clmul::UpdateUsb, crc::UpdateUsb},
    {"genibus", crc::portable::UpdateGenibus, crc::clmul::UpdateGenibus, crc::UpdateGenibus},
    {"x25", crc::portable::UpdateX25, crc::clmul::UpdateX25, crc::UpdateX25},
};

std::vector<unsigned char> RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
  return bytes;
}

// Every length around the folding thresholds (16-byte lanes, 64-byte blocks), at
// every alignment, and from registers other than the initial one.
TEST(CrcPathsTest, CarrylessPathEqualsTablePath) {
  if (!crc::clmul::Available()) GTEST_SKIP() << "CPU without carry-less multiplication";
  const std::vector<unsigned char> data = RandomBytes(20000, 1);
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 300; ++n) sizes.push_back(n);
  for (std::size_t n : {1023, 1024, 1025, 16384, 16385, 19984}) sizes.push_back(n);
  for (const CrcPaths& crc : kCrcs)
    for (std::size_t offset = 0; offset < 16; ++offset)
      for (std::size_t n : sizes)
        for (std::uint16_t reg : {std::uint16_t{0xFFFF}, std::uint16_t{0x1234}}) {
          const unsigned char* p = data.data() + offset;
          ASSERT_EQ(crc.clmul(reg, p, n), crc.portable(reg, p, n))
              << crc.name << " offset " << offset << " size " << n << " reg " << reg;
        }
}

// Both paths reproduce the reference values of the longest reference input.
TEST(CrcPathsTest, BothPathsGiveReferenceValues) {
  const testing::ReferenceCase& c = std::end(testing::kReferenceCases)[-1];
  const std::string input = testing::ReferenceInput(c);
  const auto* p = reinterpret_cast<const unsigned char*>(input.data());
  const std::string_view expected[] = {c.expected.crc16, c.expected.crcccitt, c.expected.fcs16};
  for (std::size_t i = 0; i < std::size(kCrcs); ++i) {
    std::vector<Update> paths = {kCrcs[i].portable, kCrcs[i].dispatched};
    if (crc::clmul::Available()) paths.push_back(kCrcs[i].clmul);
    for (Update update : paths) {
      char text[5];
      std::snprintf(text, sizeof text, "%04X", static_cast<std::uint16_t>(~update(crc::kInitial16, p, input.size())));
      EXPECT_EQ(text, expected[i]) << kCrcs[i].name;
    }
  }
}

// Random splits, including empty pieces, give the same result as one piece.
TEST(StreamingTest, SplitsGiveTheSameResult) {
  const std::vector<unsigned char> data = RandomBytes(5000, 2);
  std::mt19937 rng(3);
  Haval256Pass5 havalOnce;
  havalOnce.Update(data.data(), data.size());
  const Haval256Pass5::Digest havalWhole = havalOnce.Finish();
  GostR3411_94 gostOnce;
  gostOnce.Update(data.data(), data.size());
  const GostR3411_94::Digest gostWhole = gostOnce.Finish();
  Md5 md5Once;
  md5Once.Update(data.data(), data.size());
  const Md5::Digest md5Whole = md5Once.Finish();
  for (int trial = 0; trial < 50; ++trial) {
    std::vector<std::size_t> cuts = {0, data.size()};
    for (int i = 0; i < 6; ++i) cuts.push_back(rng() % (data.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    Haval256Pass5 haval;
    GostR3411_94 gost;
    Md5 md5;
    for (const CrcPaths& crc : kCrcs) {
      std::uint16_t reg = crc::kInitial16;
      for (std::size_t i = 0; i + 1 < cuts.size(); ++i) reg = crc.dispatched(reg, data.data() + cuts[i], cuts[i + 1] - cuts[i]);
      EXPECT_EQ(reg, crc.dispatched(crc::kInitial16, data.data(), data.size())) << crc.name;
    }
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      haval.Update(data.data() + cuts[i], cuts[i + 1] - cuts[i]);
      gost.Update(data.data() + cuts[i], cuts[i + 1] - cuts[i]);
      md5.Update(data.data() + cuts[i], cuts[i + 1] - cuts[i]);
    }
    EXPECT_EQ(haval.Finish(), havalWhole) << "trial " << trial;
    EXPECT_EQ(gost.Finish(), gostWhole) << "trial " << trial;
    EXPECT_EQ(md5.Finish(), md5Whole) << "trial " << trial;
  }
}

}  // namespace
}  // namespace velmora
