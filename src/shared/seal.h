// SPDX-License-Identifier: Apache-2.0
#pragma once
// Seal files: FILE.hmac holds exactly the 40-character seal text of FILE.
//
// A sealed file and its seal are replaced as one transaction, so that after a crash at
// any moment, and to a reader at any moment, they verify as the old pair or the new one:
// - Writers of FILE exclude each other through the lock file FILE.lock (LockSealedFile),
//   held from reading the pair through changing it to writing it.
// - A writer stages the new content as FILE.new and its seal as FILE.hmac.new, both
//   flushed to disk, then renames FILE.hmac.new over FILE.hmac and FILE.new over FILE.
//   Between the two renames the seal on disk is that of FILE.new.
// - A reader (ReadSealedFile, VerifySeal) whose FILE does not match FILE.hmac tries
//   FILE.new against FILE.hmac as well, so a writer between its renames, or killed
//   there, shows no mismatch; a reader racing writers looks again until the pair holds
//   still. Only FILE, FILE.hmac and FILE.new are ever read; nothing is written.
// - The seal's rename is the commit point. The next writer, under the lock and before
//   anything else, settles what a killed one left: a FILE.new that verifies with
//   FILE.hmac was committed and is renamed over FILE, as readers already see it; a
//   FILE.new that does not is removed, the old pair being untouched then; FILE.hmac.new is
//   always removed, since under the lock no writer is at work.
// Every seal is computed over bytes in memory (for a writer that streams its content,
// over each piece as it is written), never over a file read back by name, so no
// arrangement of files can make content the key holder did not seal match.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "checksum/hash_manager.h"
#include "checksum/seal_computation.h"
#include "platform/result.h"
#include "platform/file_replacement.h"
#include "platform/file_lock.h"

namespace velmora {

enum class SealResult { Match, Unreadable, Mismatch };

// The word that reports for scripts give a seal's verdict: "match", "unreadable" (the seal
// file cannot be read or holds no seal) or "mismatch".
std::string_view SealVerdictWord(SealResult result);

// Why a seal may not match, as messages for people say it.
inline constexpr std::string_view kSealMismatchCauses = "(changed since it was sealed, or sealed with another key)";

// The most a sealed file is read up to, for a file of any kind (an object list, the
// largest kind); a file beyond it cannot be read, as one that is missing. Readers of a
// kind that is always small pass a limit of their own.
inline constexpr std::uint64_t kMaxSealedFileBytes = std::uint64_t{4} << 30;

enum class WriteSealResult { Sealed, NotComputed, NotWritten };

// FILE + ".hmac", plain concatenation.
std::string SealFileName(const std::string& fileName);

// What reading the seal file gave.
enum class SealFileStatus {
  Missing,      // cannot be opened as a regular file
  WrongLength,  // opened, but a read of up to 41 bytes did not give exactly 40
  Read,         // exactly 40 bytes
};

// The read-once verification: the sealed file is read into memory once, the seal is
// computed over those bytes, and the very same bytes are handed back for parsing, so a
// file swapped between check and use is never parsed.
struct SealedFile {
  bool fileRead = false;        // the sealed file could be opened and read
  platform::Error readError;    // why it could not be, when !fileRead
  std::string content;          // its bytes, exactly those the seal was computed over
  std::string computedSeal;     // 40 characters, empty when !fileRead
  SealFileStatus sealFile = SealFileStatus::Missing;
  SealResult result = SealResult::Unreadable;
  bool stopped = false;         // a stop request ended the seal's computation: no result
  bool Matches() const { return result == SealResult::Match; }
};

// Only a regular file of at most `maxBytes` is read (see ReadWholeFile), by up to
// `readers` threads while the calling thread computes the seal; anything else is a file
// that could not be read. With `stop`, a raised flag ends the reading early with
// `stopped` set and no result.
SealedFile ReadSealedFile(CHashManager& hasher, const std::string& fileName, std::string_view key,
                          std::uint64_t maxBytes = kMaxSealedFileBytes, const std::atomic<bool>* stop = nullptr,
                          unsigned readers = 1);

// The seal check of ReadSealedFile for a file of any kind: Unreadable when the seal file
// is missing or not exactly 40 bytes; Match when it equals the computed seal; Mismatch
// otherwise (also when the sealed file is missing and the seal file holds 40 bytes).
SealResult VerifySeal(CHashManager& hasher, const std::string& fileName, std::string_view key);

// Seals the file as it is, under its lock: reads it once (a regular file of at most
// kMaxSealedFileBytes) and replaces its seal file atomically with the seal of the bytes
// read. NotComputed: the file cannot be opened or read, the seal file is left alone. NotWritten: the lock cannot be taken or the seal
// file cannot be written.
WriteSealResult WriteSeal(CHashManager& hasher, const std::string& fileName,
                          std::string_view key);

enum class WriteSealedFileOutcome { Written, FileNotWritten, SealNotWritten };
struct WriteSealedFileResult {
  WriteSealedFileOutcome outcome;
  std::string message;  // for every failure: what failed, naming the file and why
};

// The right to replace FILE and FILE.hmac: FILE.lock is held while the object lives,
// and what a killed writer left has been settled.
class SealedFileLock {
 public:
  const std::string& FileName() const { return fileName_; }

 private:
  friend platform::Result<SealedFileLock> LockSealedFile(const std::string&, std::string_view);
  SealedFileLock(std::string fileName, std::unique_ptr<platform::FileLock> lock)
      : fileName_(std::move(fileName)), lock_(std::move(lock)) {}
  std::string fileName_;
  std::unique_ptr<platform::FileLock> lock_;
};

// FILE + ".lock", the lock file of FILE's writers.
std::string SealedFileLockName(const std::string& fileName);

// FILE + ".new", where a writer stages the replacement of FILE (and of FILE.hmac).
std::string StagedFileName(const std::string& fileName);

// Waits for FILE.lock, then settles an interrupted replacement. Errors name the file.
platform::Result<SealedFileLock> LockSealedFile(const std::string& fileName, std::string_view key);

// Replaces the locked FILE with `bytes` and FILE.hmac with the seal of those very bytes,
// as one transaction. FileNotWritten: FILE was not replaced, and readers see the old
// pair; only when the last rename fails do they see the new one, through FILE.new, which
// the next writer then commits. SealNotWritten: FILE holds `bytes` but FILE.hmac could
// not be replaced, so the pair does not verify until it is sealed again.
WriteSealedFileResult WriteSealedFile(const SealedFileLock& lock, CHashManager& hasher,
                                      std::string_view bytes, std::string_view key);
// The same under a lock taken for this write only; not for a thread holding it already.
WriteSealedFileResult WriteSealedFile(CHashManager& hasher, const std::string& fileName,
                                      std::string_view bytes, std::string_view key);

// WriteSealedFile for content handed over a piece at a time and never held whole (a long
// object list): Begin stages FILE.new, Append writes each piece to it and feeds the very
// same bytes to the seal's computation, Commit ends the transaction as WriteSealedFile
// does, with its outcomes. Dropped before Commit, the staged file is removed and the pair
// stays as it was. The lock must outlive the writer.
class SealedFileWriter {
 public:
  static platform::Result<SealedFileWriter> Begin(const SealedFileLock& lock, std::string_view key);
  platform::Status Append(std::string_view piece);
  WriteSealedFileResult Commit();

 private:
  SealedFileWriter(std::string fileName, std::unique_ptr<platform::StagedFile> staged, SealComputation seal)
      : fileName_(std::move(fileName)), staged_(std::move(staged)), seal_(std::move(seal)) {}
  std::string fileName_;
  std::unique_ptr<platform::StagedFile> staged_;
  SealComputation seal_;
};

}  // namespace velmora
