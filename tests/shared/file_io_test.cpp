// SPDX-License-Identifier: Apache-2.0
// Whole-file reads: the bytes of a file read in stretches by several threads, handed on
// in order as they come.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "checksum/hash_manager.h"
#include "shared/file_io.h"
#include "shared/seal.h"
#include "support/files.h"

namespace velmora {
namespace {

using testing::TempDir;
using testing::WriteBytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Bytes that differ from stretch to stretch, so that a stretch read into the wrong place
// or handed on twice shows.
std::string Numbered(std::size_t length) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4093) % 256);
  return bytes;
}

// Every length around the edges of the stretches, for every number of readers: the
// content is the file's, and the pieces handed on join to it.
TEST(WholeFileRead, StretchesReadSideBySideJoinToTheFile) {
  TempDir dir;
  const std::string file = dir.File("large.bin");
  for (const std::size_t length : {std::size_t{0}, std::size_t{5}, kMiB, kMiB + 1, 5 * kMiB + kMiB / 2 + 3}) {
    const std::string bytes = Numbered(length);
    WriteBytes(file, bytes);
    for (const unsigned readers : {1u, 2u, kMaxWholeFileReaders, 64u}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(readers) + " readers");
      std::string joined;
      const auto content = ReadWholeFile(
          file, 64 * kMiB,
          [&](std::string_view piece) {
            joined.append(piece);
            return true;
          },
          readers);
      ASSERT_TRUE(content) << content.error().message;
      EXPECT_TRUE(*content == bytes);
      EXPECT_TRUE(joined == bytes);
    }
  }
}

// A taker that ends the reading: the content is what it was given, and no read goes on.
TEST(WholeFileRead, ATakerThatStopsGetsNoMoreAndTheContentIsWhatItTook) {
  TempDir dir;
  const std::string file = dir.File("large.bin");
  const std::string bytes = Numbered(4 * kMiB + 17);
  WriteBytes(file, bytes);
  for (const unsigned readers : {1u, 3u}) {
    SCOPED_TRACE(std::to_string(readers) + " readers");
    std::vector<std::size_t> pieces;
    const auto content = ReadWholeFile(
        file, 64 * kMiB,
        [&](std::string_view piece) {
          pieces.push_back(piece.size());
          return pieces.size() < 2;
        },
        readers);
    ASSERT_TRUE(content);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_TRUE(*content == bytes.substr(0, pieces[0]));
  }
}

// Limits hold however many threads read: a file over the limit is refused before a read.
TEST(WholeFileRead, TheLimitHoldsForEveryNumberOfReaders) {
  TempDir dir;
  const std::string file = dir.File("large.bin");
  WriteBytes(file, Numbered(2 * kMiB + 1));
  for (const unsigned readers : {1u, 4u}) {
    bool taken = false;
    const auto content = ReadWholeFile(
        file, 2 * kMiB,
        [&](std::string_view) {
          taken = true;
          return true;
        },
        readers);
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error().code, platform::errc::kFileTooLarge);
    EXPECT_FALSE(taken);
  }
}

// The seal of a large list read by several threads is that of its bytes; a stop raised
// before the reading ends it with no result.
TEST(WholeFileRead, ASealedFileReadSideBySideSealsAsItsBytes) {
  TempDir dir;
  const std::string file = dir.File("list.xml");
  const std::string bytes = Numbered(3 * kMiB + 1000);
  WriteBytes(file, bytes);
  CHashManager hasher;
  std::string seal;
  hasher.HmacBytes(bytes, "key", seal);
  WriteBytes(SealFileName(file), seal);
  for (const unsigned readers : {1u, kMaxWholeFileReaders}) {
    const SealedFile sealed = ReadSealedFile(hasher, file, "key", kMaxSealedFileBytes, nullptr, readers);
    EXPECT_TRUE(sealed.Matches());
    EXPECT_TRUE(sealed.content == bytes);
    const std::atomic<bool> stop{true};
    const SealedFile stopped = ReadSealedFile(hasher, file, "key", kMaxSealedFileBytes, &stop, readers);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.Matches());
  }
}

}  // namespace
}  // namespace velmora
