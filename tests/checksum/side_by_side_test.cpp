// SPDX-License-Identifier: Apache-2.0
// Hashing many files with several in hand: MD5 and the SHA family in vector lanes against
// the one-file code, over real files whose sizes sit at the edges of blocks and of the
// lanes' reads, and against the published vectors.
#include "checksum/side_by_side.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "checksum/md5.h"
#include "checksum/word_lanes.h"
#include "checksum/sha_family.h"
#include "reference_vectors.h"
#include "support/files.h"

namespace velmora {
namespace {

constexpr std::int32_t kCrc32 = 2;
constexpr std::int32_t kMd5 = 5;
constexpr std::int32_t kSha1 = 6;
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
// block of its own: 55/56 and 111/112) and the lanes' reads (32 KiB), the slots taken in
// turn from `slots`.
std::vector<Job> WriteFiles(const testing::TempDir& dir, const std::vector<std::int32_t>& slots) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 260; ++n) sizes.push_back(n);
  // The last two sit at the largest size hashed in lanes.
  for (std::size_t n : {32639, 32640, 32703, 32704, 32767, 32768, 32769, 65536, 65600, 100000, 300001, 8388608,
                        8388609})
    sizes.push_back(n);
  std::vector<Job> jobs;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const std::string path = dir.File("f" + std::to_string(i));
    testing::WriteBytes(path, RandomText(sizes[i], static_cast<unsigned>(i)));
    jobs.push_back({path, slots[i % slots.size()]});
  }
  return jobs;
}

// The slots hashed in lanes (MD5, SHA-1, SHA-256, SHA-384, SHA-512) with others in between.
const std::vector<std::int32_t> kMixedSlots = {kMd5, kSha512, kSha1, kMd5, kSha384, kSha256, kMd5, kSha512, kCrc32,
                                               kSha384, kSha256, kSha1};

// Runs HashSideBySide over the jobs; every `gapEvery`th next(false) (by default every third)
// says "nothing yet", so lanes run part empty, hand files on to be hashed alone and are
// filled again while others are half way through.
std::map<std::size_t, std::string> HashAll(CHashManager& engine, const std::vector<Job>& jobs,
                                           std::size_t gapEvery = 3) {
  std::size_t handed = 0;
  std::size_t asked = 0;
  std::map<std::size_t, std::string> texts;
  HashSideBySide(
      engine,
      [&](bool mayWait) -> std::optional<QueuedInput> {
        const bool gap = gapEvery != 0 && !mayWait && ++asked % gapEvery == 0;
        if (handed == jobs.size() || gap) return std::nullopt;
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
  const std::vector<Job> jobs = WriteFiles(dir, kMixedSlots);
  CHashManager engine;
  ExpectTextsOfHashInput(engine, jobs, HashAll(engine, jobs));
}

// Every size in one slot, so that each of the SHA lanes meets every length at the block
// edges, mixed in one batch.
TEST(SideBySideTest, EveryLengthInOneShaSlotGetsTheTextHashInputGivesIt) {
  for (const std::int32_t slot : {kSha1, kSha256}) {
    const testing::TempDir dir;
    const std::vector<Job> jobs = WriteFiles(dir, {slot});
    CHashManager engine;
    ExpectTextsOfHashInput(engine, jobs, HashAll(engine, jobs));
  }
}

// Fifteen short files and a long one handed at once, then nothing: the short ones end
// together and leave the long one alone in its lanes part way through, where it goes on
// with the one-message engine from its lane's state.
TEST(SideBySideTest, AFileLeftAloneInTheLanesEndsWithTheTextHashInputGivesIt) {
  for (const std::int32_t slot : {kMd5, kSha1, kSha256, kSha384, kSha512}) {
    const testing::TempDir dir;
    std::vector<Job> jobs;
    for (std::size_t i = 0; i < 16; ++i) {
      const std::string path = dir.File("f" + std::to_string(i));
      testing::WriteBytes(path, RandomText(i == 7 ? 3 * 1024 * 1024 + 7 : 40000 + i, static_cast<unsigned>(i)));
      jobs.push_back({path, slot});
    }
    CHashManager engine;
    ExpectTextsOfHashInput(engine, jobs, HashAll(engine, jobs, 0));
  }
}

// The examples of FIPS 180-4 (one and two blocks) and a million times "a", each many
// times in one batch so that the lanes run full and are filled again.
TEST(SideBySideTest, PublishedVectorsComeOutOfTheLanes) {
  struct Vector {
    std::string message;
    std::string_view sha1, sha256, sha384, sha512;
  };
  const Vector vectors[] = {
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
       "3391fdddfc8dc7393707a65b1b4709397cf8b1d162af05abfe8f450de5f36bc6b0455a8520bc4e6f5fe95b1fe3c8452b",
       "204a8fc6dda82f0a0ced7beb8e08a41657c16ef468b228a8279be331a703c33596fd15c13b1b07f9aa1d3bea57789ca031ad85c7a71dd70354ec631238ca3445"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1",
       "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0",
       "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985",
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  const testing::TempDir dir;
  std::vector<Job> jobs;
  std::vector<std::string> expected;
  for (std::size_t v = 0; v < std::size(vectors); ++v) {
    const std::string path = dir.File("v" + std::to_string(v));
    testing::WriteBytes(path, vectors[v].message);
    const std::size_t copies = vectors[v].message.size() > 1000 ? 3 : 20;
    for (std::size_t copy = 0; copy < copies; ++copy)
      for (const auto& [slot, hex] : {std::pair{kSha1, vectors[v].sha1}, std::pair{kSha256, vectors[v].sha256},
                                      std::pair{kSha384, vectors[v].sha384}, std::pair{kSha512, vectors[v].sha512}}) {
        jobs.push_back({path, slot});
        expected.push_back(testing::DigestText(hex));
      }
  }
  CHashManager engine;
  const std::map<std::size_t, std::string> texts = HashAll(engine, jobs);
  ASSERT_EQ(texts.size(), jobs.size());
  for (std::size_t id = 0; id < jobs.size(); ++id)
    EXPECT_EQ(texts.at(id), expected[id]) << jobs[id].path << " slot " << jobs[id].slot;
}

// A raised abort flag ends every input at its first read: each still gets its text, the
// one HashInput gives under the same flag.
TEST(SideBySideTest, AnAbortEndsEveryInputInHand) {
  const testing::TempDir dir;
  const std::vector<Job> jobs = WriteFiles(dir, kMixedSlots);
  CHashManager engine;
  engine.AbortFlag = true;
  ExpectTextsOfHashInput(engine, jobs, HashAll(engine, jobs));
}

// The lanes on each instruction set against the one-message compression: blocks from
// scattered offsets, any set of lanes active; the inactive lanes keep their states.
TEST(Md5LanesTest, ActiveLanesCompressAsOneMessageDoesInactiveOnesStay) {
  using Isa = LaneIsa;
  constexpr std::size_t kLanes = Md5Lanes::kLanes;
  const std::string data = RandomText(kLanes * 4096 + 64 * 5, 7);
  const auto* base = reinterpret_cast<const unsigned char*>(data.data());
  int ran = 0;
  for (const Isa isa : {Isa::kAvx512, Isa::kAvx2}) {
    if (!Md5Lanes::Runs(isa)) continue;
    ++ran;
    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
      const std::uint16_t active = static_cast<std::uint16_t>(rng());
      const std::size_t blocks = 1 + rng() % 5;
      std::uint32_t offsets[kLanes];
      Md5Lanes::States states;
      std::uint32_t expected[kLanes][4];
      for (std::size_t i = 0; i < kLanes; ++i) {
        offsets[i] = static_cast<std::uint32_t>(i * 4096 + rng() % 4096);
        for (int w = 0; w < 4; ++w) expected[i][w] = states.words[w][i] = static_cast<std::uint32_t>(rng());
        if ((active >> i & 1u) == 0) continue;
        for (std::size_t b = 0; b < blocks; ++b) md5::Compress(expected[i], base + offsets[i] + 64 * b);
      }
      Md5Lanes::Compress(isa, states, base, offsets, active, blocks);
      for (std::size_t i = 0; i < kLanes; ++i)
        for (int w = 0; w < 4; ++w)
          ASSERT_EQ(states.words[w][i], expected[i][w])
              << "isa " << static_cast<int>(isa) << " round " << round << " lane " << i << " word " << w;
    }
  }
  if (ran == 0) GTEST_SKIP() << "CPU without the MD5 lanes";
}

// The padding of SHA-1 and SHA-256, written out here apart from the engine's: 0x80,
// zeros to 56 mod 64, the length in bits as 64 bits most significant byte first.
std::string PaddedFor64ByteBlocks(const std::string& message) {
  std::string padded = message + '\x80';
  while (padded.size() % 64 != 56) padded += '\0';
  const std::uint64_t bits = std::uint64_t{message.size()} * 8;
  for (int i = 7; i >= 0; --i) padded += static_cast<char>(bits >> (8 * i));
  return padded;
}

// Each instruction set's lanes over messages of random lengths, compressed a few blocks at
// a time with a random set of lanes active: every lane ends with the library's digest of
// its message, and the inactive lanes are left unchanged by every call.
template <class Lanes>
void ExpectLanesHashAsTheLibraryDoes(Engine engine) {
  using States = typename Lanes::States;
  constexpr std::size_t kLanes = 16;
  constexpr std::size_t kWords = std::size(States{}.words);
  int ran = 0;
  for (const LaneIsa isa : {LaneIsa::kAvx512, LaneIsa::kAvx2}) {
    if (!Lanes::Runs(isa)) continue;
    ++ran;
    std::mt19937 rng(23);
    for (int round = 0; round < 20; ++round) {
      std::string messages[kLanes], data;
      std::uint32_t next[kLanes], end[kLanes];
      States states;
      for (std::size_t i = 0; i < kLanes; ++i) {
        messages[i] = RandomText(rng() % (i % 4 == 0 ? 2000 : 200), static_cast<unsigned>(rng()));
        next[i] = static_cast<std::uint32_t>(data.size());
        data += PaddedFor64ByteBlocks(messages[i]);
        end[i] = static_cast<std::uint32_t>(data.size());
        for (std::size_t w = 0; w < kWords; ++w) states.words[w][i] = Lanes::kStart[w];
      }
      const auto* base = reinterpret_cast<const unsigned char*>(data.data());
      while (!std::equal(next, next + kLanes, end)) {
        std::uint16_t active = 0;
        std::size_t blocks = 1 + rng() % 3;
        for (std::size_t i = 0; i < kLanes; ++i)
          if (next[i] < end[i] && rng() % 4 != 0) {
            active |= static_cast<std::uint16_t>(1u << i);
            blocks = std::min<std::size_t>(blocks, (end[i] - next[i]) / 64);
          }
        if (active == 0) continue;
        const States before = states;
        Lanes::Compress(isa, states, base, next, active, blocks);
        for (std::size_t i = 0; i < kLanes; ++i) {
          if ((active >> i & 1u) != 0) {
            next[i] += static_cast<std::uint32_t>(64 * blocks);
            continue;
          }
          for (std::size_t w = 0; w < kWords; ++w)
            ASSERT_EQ(states.words[w][i], before.words[w][i]) << "inactive lane " << i;
        }
      }
      for (std::size_t i = 0; i < kLanes; ++i) {
        ShaFamily library(engine);
        library.Update(reinterpret_cast<const unsigned char*>(messages[i].data()), messages[i].size());
        std::array<unsigned char, 64> digest;
        const std::span<const unsigned char> want = library.Finish(digest);
        ASSERT_EQ(want.size(), 4 * kWords);
        for (std::size_t w = 0; w < kWords; ++w) {
          const std::uint32_t word = std::uint32_t{want[4 * w]} << 24 | std::uint32_t{want[4 * w + 1]} << 16 |
                                     std::uint32_t{want[4 * w + 2]} << 8 | want[4 * w + 3];
          ASSERT_EQ(states.words[w][i], word) << "isa " << static_cast<int>(isa) << " round " << round << " lane "
                                              << i << " of " << messages[i].size() << " bytes";
        }
      }
    }
  }
  if (ran == 0) GTEST_SKIP() << "CPU without the lanes";
}

TEST(WordLanesTest, Sha1LanesHashAsTheLibraryDoesInactiveOnesStay) {
  ExpectLanesHashAsTheLibraryDoes<Sha1Lanes>(Engine::kSha1);
}

TEST(WordLanesTest, Sha256LanesHashAsTheLibraryDoesInactiveOnesStay) {
  ExpectLanesHashAsTheLibraryDoes<Sha256Lanes>(Engine::kSha256);
}

}  // namespace
}  // namespace velmora
