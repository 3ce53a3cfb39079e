// SPDX-License-Identifier: Apache-2.0
// The seal computation against independently computed values, and the seal files.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "checksum/hash_manager.h"
#include "shared/seal.h"
#include "support/files.h"

namespace velmora {
namespace {

using namespace std::string_literals;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Bytes 1..251 repeating: never zero, and long enough for every key-length rule.
std::string PatternKey(std::size_t length) {
  std::string key;
  // The values run 8, 39, 70 and so on. Each byte depends on its index alone, so a shorter key is
  // a prefix of a longer one, which the key-length tests rely on.
  for (std::size_t i = 0; i < length; ++i) key.push_back(static_cast<char>((i * 31 + 7) % 251 + 1));
  return key;
}

// Computes the reference text for the file tests below. A new hasher and an empty string each time
// keep earlier results out of the answer.
std::string Seal(std::string_view data, std::string_view key) {
  CHashManager hasher;
  std::string text;
  hasher.HmacBytes(data, key, text);
  return text;
}

struct SealCase {
  const char* label;
  std::string data;
  std::string key;
  // The 20 digest bytes as 40 characters, two for each byte, with a space in place of a leading
  // zero: 0x09 0xD9 is written " 9D9".
  const char* expected;
};

// Expected texts come from Python's hmac module (cases marked "standard", rendered with
// "%2X") or from a separate Python model of the keyed construction with its cuts.
const SealCase kSealCases[] = {
    {"standard, RFC 2202 case 2", "what do ya want for nothing?", "Jefe",
     "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79"},
    {"standard, digest bytes 0x00 0x08 0x0F give ' 0' ' 8' ' F'", "message 3", "velmora test key",
     "4D 0DD 8E5B7A6DDED FBE11E0888E6A11CEC67A"},
    {"standard, empty data", "", "Jefe", " 9D9E59D72239E62A8155C583D52743DE9B7231A"},
    {"standard, key over 2048 bytes is hashed first", "long key data", PatternKey(3000),
     "D1157CDE 955C542B4A7993CE9B175B4AD46D941"},
    {"key starting with 0x36: empty inner prefix", "abc", "\x36secret",
     "93162A 6FAA074366D1DF2CA5F7B25A986CCF1FE"},
    {"key holding 0x5C: outer input cut inside the pad", "abc", "ab\x5C" "cd",
     "4D2A116113E32BCCEAF3 0821EDE7A9665B3F990"},
    {"inner digest holding a zero byte: outer input cut there", "inner 14", "velmora test key",
     "1843B67A8D20D1 BEEB59BE5B8CC9DC8D3F9F29A"},
};

TEST(SealComputation, BytesAndFileGiveTheReferenceTexts) {
  TempDir dir;
  CHashManager hasher;
  for (const SealCase& c : kSealCases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Seal(c.data, c.key), c.expected);
    const std::string file = dir.File("sealed.bin");
    WriteBytes(file, c.data);
    // Starting with text already in the string shows that HmacFile appends its result and does not
    // replace what is there.
    std::string text = "kept:";
    ASSERT_EQ(hasher.HmacFile(file, c.key, text), 0);
    EXPECT_EQ(text, std::string("kept:") + c.expected);
  }
}

TEST(SealComputation, KeyLengthAndZeroByteRules) {
  const std::string data = "payload";
  // 65..2048 bytes are cut to 64, not hashed; only a longer key is hashed.
  EXPECT_EQ(Seal(data, PatternKey(100)), Seal(data, PatternKey(64)));
  // 2048 is the longest key that is still cut, so its last 1984 bytes have no effect on the seal.
  EXPECT_EQ(Seal(data, PatternKey(2048)), Seal(data, PatternKey(64)));
  // One byte more and the whole key is hashed, so the result no longer equals that of its first 64
  // bytes.
  EXPECT_NE(Seal(data, PatternKey(2049)), Seal(data, PatternKey(64)));
  // The key ends at its first zero byte.
  EXPECT_EQ(Seal(data, "Jefe\0trailing"s), Seal(data, "Jefe"));
}

TEST(SealComputation, FileIsStreamedAcrossChunkEdges) {
  TempDir dir;
  CHashManager hasher;
  // One byte below, exactly at and one byte above a 16384-byte edge, then three full chunks and a
  // single byte (49153).
  for (std::size_t size : {16383u, 16384u, 16385u, 3u * 16384u + 1u}) {
    SCOPED_TRACE(size);
    std::string data(size, '\0');
    // Since 131 is odd, the pattern runs through all 256 byte values, zero included: unlike the
    // key, the data does not end at a zero byte.
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(i * 131 % 256);
    WriteBytes(dir.File("big.bin"), data);
    std::string text;
    ASSERT_EQ(hasher.HmacFile(dir.File("big.bin"), "Jefe", text), 0);
    EXPECT_EQ(text, Seal(data, "Jefe"));
  }
}

// A directory is not a file to seal, on POSIX (where fopen opens it) as on Windows.
TEST(SealComputation, UnopenableFileLeavesTextUntouched) {
  TempDir dir;
  CHashManager hasher;
  for (const std::string& path : {dir.File("missing.bin"), dir.path().string()}) {
    SCOPED_TRACE(path);
    std::string text = "before";
    // HmacFile returns 1 when it fails and 0 when it succeeds, so a caller must look at the return
    // value; the text alone shows no error.
    EXPECT_EQ(hasher.HmacFile(path, "Jefe", text), 1);
    EXPECT_EQ(text, "before");
  }
}

// A sealed file "list.xml" whose correct seal is the RFC 2202 case-2 text.
constexpr char kContent[] = "what do ya want for nothing?";
constexpr char kKey[] = "Jefe";
// The same text as the first row of kSealCases. If that test passes and one below fails, the cause
// lies in the handling of the files, not in the computation.
constexpr char kGoodSeal[] = "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79";

struct SealFileCase {
  const char* label;
  // When false, the sealed file is not created, but a seal file may still lie where it would
  // belong.
  bool sealedFilePresent;
  std::optional<std::string> sealFile;  // nullopt: no seal file
  // Both VerifySeal and ReadSealedFile must give this result; the status below is reported by
  // ReadSealedFile alone.
  SealResult expected;
  SealFileStatus expectedStatus;
};

// Length is judged before content. Any size other than 40 bytes, even a good seal with a line end,
// is WrongLength and Unreadable. Any 40 bytes are Read and compared exactly, so lower case is a
// Mismatch. With the sealed file missing, a seal of 40 bytes is a Mismatch, even when all of them
// are zero, so an uncomputed seal cannot pass for a match.
const SealFileCase kSealFileCases[] = {
    {"exact seal", true, kGoodSeal, SealResult::Match, SealFileStatus::Read},
    {"seal + CR LF", true, std::string(kGoodSeal) + "\r\n", SealResult::Unreadable,
     SealFileStatus::WrongLength},
    {"seal + LF", true, std::string(kGoodSeal) + "\n", SealResult::Unreadable,
     SealFileStatus::WrongLength},
    {"lower case", true, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", SealResult::Mismatch,
     SealFileStatus::Read},
    {"39 characters", true, std::string(kGoodSeal).substr(0, 39), SealResult::Unreadable,
     SealFileStatus::WrongLength},
    {"41 characters", true, std::string(kGoodSeal) + "0", SealResult::Unreadable,
     SealFileStatus::WrongLength},
    {"empty seal file", true, "", SealResult::Unreadable, SealFileStatus::WrongLength},
    {"another seal", true, std::string(40, 'A'), SealResult::Mismatch, SealFileStatus::Read},
    {"no seal file", true, std::nullopt, SealResult::Unreadable, SealFileStatus::Missing},
    {"sealed file missing, 40-character seal", false, kGoodSeal, SealResult::Mismatch,
     SealFileStatus::Read},
    {"sealed file missing, seal of 40 zero bytes", false, std::string(40, '\0'),
     SealResult::Mismatch, SealFileStatus::Read},
    {"both missing", false, std::nullopt, SealResult::Unreadable, SealFileStatus::Missing},
};

TEST(SealFile, VerifyAndReadOnceAgreeOnEveryCase) {
  for (const SealFileCase& c : kSealFileCases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string file = dir.File("list.xml");
    if (c.sealedFilePresent) WriteBytes(file, kContent);
    if (c.sealFile) WriteBytes(SealFileName(file), *c.sealFile);
    CHashManager hasher;
    EXPECT_EQ(VerifySeal(hasher, file, kKey), c.expected);

    const SealedFile sealed = ReadSealedFile(hasher, file, kKey);
    EXPECT_EQ(sealed.result, c.expected);
    EXPECT_EQ(sealed.sealFile, c.expectedStatus);
    // The sealed file is read and its seal computed whatever the state of the seal file. A caller
    // therefore gets content even without a match and has to check the result before using it.
    EXPECT_EQ(sealed.fileRead, c.sealedFilePresent);
    EXPECT_EQ(sealed.content, c.sealedFilePresent ? kContent : "");
    EXPECT_EQ(sealed.computedSeal, c.sealedFilePresent ? kGoodSeal : "");
  }
}

// The suffix follows the full name, extension included, and the path is not parsed, so Windows
// paths give the same text on POSIX.
TEST(SealFile, NameIsPlainConcatenation) {
  EXPECT_EQ(SealFileName("C:\\Lists\\web.xml"), "C:\\Lists\\web.xml.hmac");
  EXPECT_EQ(SealFileName("vl_tm.xml"), "vl_tm.xml.hmac");
}

TEST(WriteSealTest, ReplacesTheSealWithExactly40Bytes) {
  TempDir dir;
  const std::string file = dir.File("list.xml");
  WriteBytes(file, kContent);
  WriteBytes(SealFileName(file), std::string(100, 'x'));  // a longer old seal is replaced whole
  CHashManager hasher;
  ASSERT_EQ(WriteSeal(hasher, file, kKey), WriteSealResult::Sealed);
  // No line end may follow the seal: a 41st byte would make it unreadable to VerifySeal.
  EXPECT_EQ(ReadBytes(SealFileName(file)), kGoodSeal);
  EXPECT_EQ(VerifySeal(hasher, file, kKey), SealResult::Match);
  // Only the two files remain: no temporary file is left beside them.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST(WriteSealTest, FailuresLeaveTheSealAlone) {
  TempDir dir;
  CHashManager hasher;
  const std::string missing = dir.File("missing.xml");
  WriteBytes(SealFileName(missing), "old seal");
  // NotComputed means that the file could not be read. The old seal must survive that, even though
  // it fits no content.
  EXPECT_EQ(WriteSeal(hasher, missing, kKey), WriteSealResult::NotComputed);
  EXPECT_EQ(ReadBytes(SealFileName(missing)), "old seal");
  const std::string folder = dir.File("folder");
  std::filesystem::create_directory(folder);
  EXPECT_EQ(WriteSeal(hasher, folder, kKey), WriteSealResult::NotComputed);
  // The refusal must come before a seal file is created, or a stray one would remain beside the
  // directory.
  EXPECT_FALSE(std::filesystem::exists(SealFileName(folder)));

  // A directory where the seal file belongs cannot be replaced by a file.
  const std::string file = dir.File("list.xml");
  WriteBytes(file, kContent);
  std::filesystem::create_directory(SealFileName(file));
  // NotWritten differs from NotComputed in that the seal was computed but could not be put in its
  // place.
  EXPECT_EQ(WriteSeal(hasher, file, kKey), WriteSealResult::NotWritten);
  EXPECT_TRUE(std::filesystem::is_directory(SealFileName(file)));
  // The four entries are missing.xml.hmac, folder, list.xml and the directory list.xml.hmac; a
  // fifth would be a leftover temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);
}

// --- the sealed-file transaction ---------------------------------------------------------

std::set<std::string> Names(const std::filesystem::path& dir) {
  // Bare names in a set make the comparison independent of the order in which the directory lists
  // them, and an unexpected leftover makes it fail.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

// A directory holding FILE and FILE.hmac as a killed writer may have left them, plus
// FILE.new and FILE.hmac.new when given.
struct PairOnDisk {
  // The order of these members matters: file is built from dir, and seal from file.
  TempDir dir;
  std::string file = dir.File("list.xml");
  std::string seal = SealFileName(file);
  // Writes the bytes directly, without the sealing code, so that a test can set up states in which
  // content and seal disagree. A staged file left as nullopt is not created.
  void Put(const std::string& content, const std::string& sealed, const std::optional<std::string>& staged = {},
           const std::optional<std::string>& stagedSeal = {}) const {
    WriteBytes(file, content);
    WriteBytes(seal, sealed);
    if (staged) WriteBytes(file + ".new", *staged);
    if (stagedSeal) WriteBytes(seal + ".new", *stagedSeal);
  }
};

TEST(SealedFileTransaction, LeavesThePairAndNothingElse) {
  PairOnDisk pair;
  CHashManager hasher;
  // Each round replaces the pair of the round before. The empty content comes last, so a tail left
  // over from the longer text would show.
  for (const std::string content : {"first", "second, longer than the first", ""}) {
    const WriteSealedFileResult written = WriteSealedFile(hasher, pair.file, content, kKey);
    ASSERT_EQ(written.outcome, WriteSealedFileOutcome::Written) << written.message;
    EXPECT_EQ(ReadBytes(pair.file), content);
    EXPECT_EQ(ReadBytes(pair.seal), Seal(content, kKey));
    // The lock file is gone as well: this form of WriteSealedFile has given up its lock by the
    // time it returns.
    EXPECT_EQ(Names(pair.dir.path()), (std::set<std::string>{"list.xml", "list.xml.hmac"}));
  }
}

// Content handed over in pieces gives the pair that the whole content gives; a writer
// dropped before its commit leaves the old pair and nothing else.
TEST(SealedFileTransaction, PiecesSealAsTheWholeAndAnUncommittedWriterLeavesNoTrace) {
  PairOnDisk pair;
  CHashManager hasher;
  ASSERT_EQ(WriteSealedFile(hasher, pair.file, "old", kKey).outcome, WriteSealedFileOutcome::Written);
  const std::string piece(70000, 'p');  // pieces cross the seal's block edges
  {
    // The inner scope ends the first attempt. The writer is destroyed before the lock, as it was
    // declared later, and the lock must be released before it is taken again below.
    const auto lock = LockSealedFile(pair.file, kKey);
    ASSERT_TRUE(lock.has_value());
    auto writer = SealedFileWriter::Begin(*lock, kKey);
    ASSERT_TRUE(writer.has_value()) << writer.error().message;
    ASSERT_TRUE(writer->Append(piece).has_value());
    // Appended content gathers in the staged file, so list.xml keeps its old bytes until the
    // commit.
    EXPECT_TRUE(Names(pair.dir.path()).contains("list.xml.new"));
  }
  EXPECT_EQ(ReadBytes(pair.file), "old");
  EXPECT_EQ(Names(pair.dir.path()), (std::set<std::string>{"list.xml", "list.xml.hmac"}));

  const auto lock = LockSealedFile(pair.file, kKey);
  ASSERT_TRUE(lock.has_value());
  auto writer = SealedFileWriter::Begin(*lock, kKey);
  ASSERT_TRUE(writer.has_value()) << writer.error().message;
  // The empty piece in the middle must change neither the content nor the seal; the result is
  // 70000 + 4 bytes.
  for (const std::string_view part : {std::string_view(piece), std::string_view(), std::string_view("tail")})
    ASSERT_TRUE(writer->Append(part).has_value());
  const WriteSealedFileResult written = writer->Commit();
  ASSERT_EQ(written.outcome, WriteSealedFileOutcome::Written) << written.message;
  EXPECT_EQ(ReadBytes(pair.file), piece + "tail");
  EXPECT_EQ(ReadBytes(pair.seal), Seal(piece + "tail", kKey));
  // The lock is still held at this point, hence list.xml.lock; both staged files are gone after
  // the commit.
  EXPECT_EQ(Names(pair.dir.path()), (std::set<std::string>{"list.xml", "list.xml.hmac", "list.xml.lock"}));
}

TEST(SealedFileTransaction, AReaderBetweenTheRenamesSeesTheNewPair) {
  CHashManager hasher;
  {
    // The seal is renamed, the file not yet: the staged file is the content it seals.
    PairOnDisk pair;
    // The state between the renames: old content, the new seal and the new content still staged.
    pair.Put("old", Seal("new", kKey), "new");
    const SealedFile sealed = ReadSealedFile(hasher, pair.file, kKey);
    EXPECT_TRUE(sealed.Matches());
    // The content comes from list.xml.new, as the bytes handed out must be those that the seal
    // covers.
    EXPECT_EQ(sealed.content, "new");
    EXPECT_EQ(VerifySeal(hasher, pair.file, kKey), SealResult::Match);
  }
  {
    // A staged file the seal does not cover changes nothing: the pair does not match.
    PairOnDisk pair;
    pair.Put("old", Seal("new", kKey), "forged");
    const SealedFile sealed = ReadSealedFile(hasher, pair.file, kKey);
    EXPECT_EQ(sealed.result, SealResult::Mismatch);
    // A staged file is used just when the seal matches it; otherwise the reader reports on
    // list.xml itself.
    EXPECT_EQ(sealed.content, "old");
    EXPECT_EQ(VerifySeal(hasher, pair.file, "another key"), SealResult::Mismatch);
  }
}

TEST(SealedFileTransaction, TheNextWriterSettlesWhatAKilledOneLeft) {
  const std::string oldSeal = Seal("old", kKey), newSeal = Seal("new", kKey);
  const struct {
    const char* when;
    std::optional<std::string> staged, stagedSeal;
    std::string sealOnDisk;
    std::string content;  // what the pair holds once settled
  } cases[] = {
      {"killed while staging the file", "ne", std::nullopt, oldSeal, "old"},
      {"killed while staging the seal", "new", newSeal.substr(0, 17), oldSeal, "old"},
      {"killed before the seal's rename", "new", newSeal, oldSeal, "old"},
      {"killed between the renames", "new", std::nullopt, newSeal, "new"},
      // Content that did not change: the staged file verifies with the old seal, and the
      // staged seal beside it is as stale as any other.
      {"killed before the seal's rename, the content unchanged", "old", oldSeal, oldSeal, "old"},
  };
  for (const auto& c : cases) {
    PairOnDisk pair;
    pair.Put("old", c.sealOnDisk, c.staged, c.stagedSeal);
    {
      const auto lock = LockSealedFile(pair.file, kKey);
      ASSERT_TRUE(lock) << c.when << ": " << lock.error().message;
      EXPECT_EQ(ReadBytes(pair.file), c.content) << c.when;
      EXPECT_EQ(ReadBytes(pair.seal), Seal(c.content, kKey)) << c.when;
      EXPECT_EQ(Names(pair.dir.path()), (std::set<std::string>{"list.xml", "list.xml.hmac", "list.xml.lock"}))
          << c.when;
    }
    EXPECT_EQ(Names(pair.dir.path()), (std::set<std::string>{"list.xml", "list.xml.hmac"})) << c.when;
  }
}

TEST(SealedFileTransaction, WritersExcludeEachOther) {
  PairOnDisk pair;
  CHashManager hasher;
  ASSERT_EQ(WriteSealedFile(hasher, pair.file, "0", kKey).outcome, WriteSealedFileOutcome::Written);
  // Threads each add one to the number in the file, under the lock from reading to
  // writing: without the exclusion, increments get lost.
  constexpr int kThreads = 8, kIncrements = 25;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      // One hasher for each thread, so that the file lock is the only thing that orders their
      // work.
      CHashManager own;
      for (int i = 0; i < kIncrements; ++i) {
        // Held until the end of the iteration, so it covers the read, the sum and the write. Were
        // it taken just for the write, two threads could both read 5 and both store 6.
        const auto lock = LockSealedFile(pair.file, kKey);
        // A failed ASSERT here leaves the lambda and ends this thread alone; the others go on and
        // the total then falls short.
        ASSERT_TRUE(lock) << lock.error().message;
        const SealedFile sealed = ReadSealedFile(own, pair.file, kKey);
        ASSERT_TRUE(sealed.Matches());
        const std::string next = std::to_string(std::stoi(sealed.content) + 1);
        // This form works under the lock the caller already holds, unlike the form that is given a
        // path.
        ASSERT_EQ(WriteSealedFile(*lock, own, next, kKey).outcome, WriteSealedFileOutcome::Written);
      }
    });
  // Joined before the locals that the lambdas refer to go out of scope, and before the total is
  // read.
  for (std::thread& thread : threads) thread.join();
  const SealedFile sealed = ReadSealedFile(hasher, pair.file, kKey);
  ASSERT_TRUE(sealed.Matches());
  // 8 threads with 25 steps each, starting from 0, must reach exactly 200.
  EXPECT_EQ(sealed.content, std::to_string(kThreads * kIncrements));
  EXPECT_EQ(Names(pair.dir.path()), (std::set<std::string>{"list.xml", "list.xml.hmac"}));
}

TEST(SealedFileTransaction, FailuresSayWhatChanged) {
  CHashManager hasher;
  {
    // The file's place is taken by a directory: nothing changes.
    PairOnDisk pair;
    std::filesystem::create_directory(pair.file);
    WriteBytes(pair.seal, Seal("old", kKey));
    const WriteSealedFileResult written = WriteSealedFile(hasher, pair.file, "new", kKey);
    EXPECT_EQ(written.outcome, WriteSealedFileOutcome::FileNotWritten);
    EXPECT_NE(written.message.find(pair.file), std::string::npos) << written.message;
    // A normal commit renames the seal first, so the obstacle has to be noticed before that step;
    // otherwise a new seal would stand without its content.
    EXPECT_EQ(ReadBytes(pair.seal), Seal("old", kKey));
    EXPECT_EQ(Names(pair.dir.path()), (std::set<std::string>{"list.xml", "list.xml.hmac"}));
  }
  {
    // The seal's place is taken by a directory: the content goes in unsealed.
    PairOnDisk pair;
    WriteBytes(pair.file, "old");
    std::filesystem::create_directory(pair.seal);
    const WriteSealedFileResult written = WriteSealedFile(hasher, pair.file, "new", kKey);
    // This outcome is a partial change: the new content is in place but has no seal, so a caller
    // must not read the failure as "nothing happened".
    EXPECT_EQ(written.outcome, WriteSealedFileOutcome::SealNotWritten);
    EXPECT_NE(written.message.find(pair.seal), std::string::npos) << written.message;
    EXPECT_EQ(ReadBytes(pair.file), "new");
    EXPECT_EQ(Names(pair.dir.path()), (std::set<std::string>{"list.xml", "list.xml.hmac"}));
  }
}

}  // namespace
}  // namespace velmora
