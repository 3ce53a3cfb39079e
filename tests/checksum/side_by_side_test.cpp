// Hashing many files with several in hand: MD5 in vector lanes against the one-file
// code, over real files whose sizes sit at the edges of blocks and of the lanes' reads.
#include "checksum/side_by_side.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "checksum/md5.h"
#include "checksum/md5_lanes.h"
#include "support/files.h"

namespace velmora {
namespace {

constexpr std::int32_t kCrc32 = 2;
constexpr std::int32_t kMd5 = 5;
constexpr std::int32_t kSha256 = 7;
constexpr std::int32_t kSha384 = 8;
constexpr std::int32_t kSha512 = 9;

std::string RandomText(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string bytes(size, '\0');
  for (char& b : bytes) b = static_cast<char>(rng());
  return bytes;
}

struct Job {
  std::string path;
  std::int32_t slot;
};

// Files of every size around the block edges (64 and 128 bytes, where the padding takes a
// block of its own) and the lanes' reads (32 KiB), in the slots hashed in lanes (MD5,
// SHA-384, SHA-512) with others in between.
std::vector<Job> WriteFiles(const testing::TempDir& dir) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 260; ++n) sizes.push_back(n);
  // The last two sit at the largest size hashed in lanes.
  for (std::size_t n : {32639, 32640, 32703, 32704, 32767, 32768, 32769, 65536, 65600, 100000, 300001, 8388608,
                        8388609})
    sizes.push_back(n);
  const std::int32_t slots[] = {kMd5, kSha512, kMd5, kSha384, kSha256, kMd5, kSha512, kCrc32, kSha384};
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string path = dir.File("f" + std::to_string(i));
    testing::WriteBytes(path, RandomText(sizes[i], static_cast<unsigned>(i)));
    jobs.push_back({path, slots[i % std::size(slots)]});
  }
  return jobs;
}

// Runs HashSideBySide over the jobs; every third next(false) says "nothing yet", so lanes
// run part empty and are filled again while others are half way through.
std::map<std::size_t, std::string> HashAll(CHashManager& engine, const std::vector<Job>& jobs) {
  std::size_t handed = 0;
  std::size_t asked = 0;
  std::map<std::size_t, std::string> texts;
  HashSideBySide(
      engine,
      [&](bool mayWait) -> std::optional<QueuedInput> {
        if (handed == jobs.size() || (!mayWait && ++asked % 3 == 0)) return std::nullopt;
        auto file = platform::InputFile::Open(jobs[handed].path);
        EXPECT_TRUE(file) << jobs[handed].path;
        const std::size_t id = handed++;
        return QueuedInput{std::move(*file), jobs[id].slot, id};
      },
      [&](std::size_t id, std::string text) { EXPECT_TRUE(texts.emplace(id, std::move(text)).second) << id; });
  return texts;
}

void ExpectTextsOfHashInput(CHashManager& engine, const std::vector<Job>& jobs,
                            const std::map<std::size_t, std::string>& texts) {
  ASSERT_EQ(texts.size(), jobs.size());
  CHashManager alone;
  alone.AbortFlag = engine.Aborted();
  for (std::size_t id = 0; id < jobs.size(); ++id) {
    alone.SelectOnly(jobs[id].slot);
    std::string expected;
    ASSERT_EQ(alone.HashFile(jobs[id].path, expected), 0);
    EXPECT_EQ(texts.at(id), expected) << "file " << id << " slot " << jobs[id].slot;
  }
}

TEST(SideBySideTest, EveryInputGetsTheTextHashInputGivesIt) {
  const testing::TempDir dir;
  const std::vector<Job> jobs = WriteFiles(dir);
  CHashManager engine;
  ExpectTextsOfHashInput(engine, jobs, HashAll(engine, jobs));
}

// A raised abort flag ends every input at its first read: each still gets its text, the
// one HashInput gives under the same flag.
TEST(SideBySideTest, AnAbortEndsEveryInputInHand) {
  const testing::TempDir dir;
  const std::vector<Job> jobs = WriteFiles(dir);
  CHashManager engine;
  engine.AbortFlag = true;
  ExpectTextsOfHashInput(engine, jobs, HashAll(engine, jobs));
}

// The lanes on each instruction set against the one-message compression: blocks from
// scattered offsets, any set of lanes active; the inactive lanes keep their states.
TEST(Md5LanesTest, ActiveLanesCompressAsOneMessageDoesInactiveOnesStay) {
  using md5_lanes::Isa;
  using md5_lanes::kLanes;
  const std::string data = RandomText(kLanes * 4096 + 64 * 5, 7);
  const auto* base = reinterpret_cast<const unsigned char*>(data.data());
  int ran = 0;
  for (const Isa isa : {Isa::kAvx512, Isa::kAvx2}) {
    if (!md5_lanes::Runs(isa)) continue;
    ++ran;
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
      const std::uint16_t active = static_cast<std::uint16_t>(rng());
      const std::size_t blocks = 1 + rng() % 5;
      std::uint32_t offsets[kLanes];
      md5_lanes::States states;
      std::uint32_t expected[kLanes][4];
      for (std::size_t i = 0; i < kLanes; ++i) {
        offsets[i] = static_cast<std::uint32_t>(i * 4096 + rng() % 4096);
        for (int w = 0; w < 4; ++w) expected[i][w] = states.words[w][i] = static_cast<std::uint32_t>(rng());
        if ((active >> i & 1u) == 0) continue;
        for (std::size_t b = 0; b < blocks; ++b) md5::Compress(expected[i], base + offsets[i] + 64 * b);
      }
      md5_lanes::Compress(isa, states, base, offsets, active, blocks);
      for (std::size_t i = 0; i < kLanes; ++i)
        for (int w = 0; w < 4; ++w)
          ASSERT_EQ(states.words[w][i], expected[i][w])
              << "isa " << static_cast<int>(isa) << " round " << round << " lane " << i << " word " << w;
    }
  }
  if (ran == 0) GTEST_SKIP() << "CPU without the MD5 lanes";
}

}  // namespace
}  // namespace velmora
