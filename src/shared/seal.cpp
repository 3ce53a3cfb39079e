// SPDX-License-Identifier: Apache-2.0
#include "shared/seal.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/input_file.h"
#include "platform/file_replacement.h"
#include "platform/file_lock.h"
#include "shared/file_io.h"

namespace velmora {
namespace {

constexpr std::size_t kSealTextSize = 40;

struct SealFileContent {
  SealFileStatus status = SealFileStatus::Missing;
  std::string text;  // the bytes read, up to the first zero byte
};

// One read of up to 41 bytes tells a seal of exactly 40 bytes from a longer file (a
// trailing line end included) without reading a large file whole. Only a regular file is
// read: a pipe or device in the seal's place is a seal that cannot be opened.
SealFileContent ReadSealFile(const std::string& sealFileName) {
  SealFileContent seal;
  auto file = platform::InputFile::OpenRegular(sealFileName);
  if (!file) return seal;
  char buffer[kSealTextSize + 1] = {};
  const std::size_t got = file->Read(reinterpret_cast<unsigned char*>(buffer), sizeof buffer);
  if (got != kSealTextSize || file->failed()) {
    seal.status = SealFileStatus::WrongLength;
    return seal;
  }
  seal.status = SealFileStatus::Read;
  seal.text.assign(buffer);  // compared as a zero-terminated string
  return seal;
}

// A sealed file that could not be read has an empty computed seal; a seal file of 40
// zero bytes would equal it as a zero-terminated string, so an unread file never matches.
SealResult CompareSeal(const SealFileContent& seal, bool fileRead, const std::string& computed) {
  if (seal.status != SealFileStatus::Read) return SealResult::Unreadable;
  if (!fileRead) return SealResult::Mismatch;
  return seal.text == computed ? SealResult::Match : SealResult::Mismatch;
}

// A reader racing writers looks again while the pair keeps changing under it; each
// writer holds the pair inconsistent for two renames only, so a few looks suffice.
constexpr int kMaxLooks = 8;

bool IsPlainFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

// One look at `contentFile` checked against `sealFile`.
struct Look {
  SealedFile sealed;
  std::string sealText;
  bool operator==(const Look& other) const {
    return sealed.fileRead == other.sealed.fileRead && sealed.content == other.sealed.content &&
           sealed.sealFile == other.sealed.sealFile && sealText == other.sealText;
  }
};

Look LookAt(CHashManager& hasher, const std::string& contentFile, const std::string& sealFile,
            std::string_view key, std::uint64_t maxBytes, const std::atomic<bool>* stop = nullptr,
            unsigned readers = 1) {
  Look look;
  SealedFile& sealed = look.sealed;
  // The seal is computed over the bytes as they come in, while the rest is read. It is
  // begun with the first of them, so that a file too large to hold fails as such before
  // anything else is asked of the memory.
  std::optional<SealComputation> seal;
  const auto begun = [&]() -> SealComputation& {
    if (!seal) seal.emplace(hasher.BeginSeal(key));
    return *seal;
  };
  auto content = ReadWholeFile(
      contentFile, maxBytes,
      [&](std::string_view piece) {
        sealed.stopped = stop != nullptr && stop->load(std::memory_order_relaxed);
        if (!sealed.stopped) begun().Feed(piece);
        return !sealed.stopped;
      },
      readers);
  if (sealed.stopped) return look;
  if (content) {
    sealed.fileRead = true;
    sealed.content = std::move(*content);
    begun().Finish(sealed.computedSeal);
  } else {
    sealed.readError = std::move(content.error());
  }
  const SealFileContent sealText = ReadSealFile(sealFile);
  look.sealText = sealText.text;
  sealed.sealFile = sealText.status;
  sealed.result = CompareSeal(sealText, sealed.fileRead, sealed.computedSeal);
  return look;
}

// FILE against FILE.hmac, and FILE.new against FILE.hmac when FILE does not match.
Look LookAtPair(CHashManager& hasher, const std::string& fileName, std::string_view key,
                std::uint64_t maxBytes, const std::atomic<bool>* stop, unsigned readers) {
  Look look = LookAt(hasher, fileName, SealFileName(fileName), key, maxBytes, stop, readers);
  if (look.sealed.stopped || look.sealed.result != SealResult::Mismatch) return look;
  Look staged = LookAt(hasher, StagedFileName(fileName), SealFileName(fileName), key, maxBytes, stop, readers);
  return staged.sealed.Matches() || staged.sealed.stopped ? staged : look;
}

bool Verifies(CHashManager& hasher, const std::string& contentFile, const std::string& sealFile,
              std::string_view key) {
  return IsPlainFile(contentFile) &&
         LookAt(hasher, contentFile, sealFile, key, kMaxSealedFileBytes).sealed.Matches();
}

// What a writer killed during its transaction left (see seal.h). Both staged names are
// stale under the lock: the staged seal goes whether or not it was renamed, also when the
// staged file verifies with the seal on disk (a save that changed nothing verifies with
// the old seal), since the next writer stages its seal under the same name.
platform::Status SettleInterruptedReplacement(CHashManager& hasher, const std::string& fileName,
                                              std::string_view key) {
  const std::string staged = StagedFileName(fileName), seal = SealFileName(fileName);
  std::error_code error;
  std::filesystem::remove(StagedFileName(seal), error);
  // Past the seal's rename readers already see the new content: it stays.
  if (Verifies(hasher, staged, seal, key)) return platform::CommitStagedFile(staged, fileName);
  std::filesystem::remove(staged, error);
  return {};
}

WriteSealedFileResult FileNotWritten(const platform::Error& error) {
  return {WriteSealedFileOutcome::FileNotWritten, error.message};
}

// A directory named FILE would take the seal's rename and refuse the file's.
platform::Status RefuseDirectory(const std::string& fileName) {
  std::error_code error;
  if (std::filesystem::is_directory(fileName, error))
    return platform::Fail(platform::errc::kAccessDenied, "cannot replace " + fileName + ": it is a directory");
  return {};
}

// The rest of the transaction once FILE.new is staged and flushed: FILE.hmac.new, then
// the two renames.
WriteSealedFileResult CommitStagedPair(const std::string& fileName, const std::string& sealText) {
  const std::string seal = SealFileName(fileName);
  std::error_code error;
  if (auto staged = platform::WriteStagedFile(StagedFileName(seal), seal, sealText); !staged) {
    std::filesystem::remove(StagedFileName(fileName), error);
    return FileNotWritten(staged.error());
  }
  // A seal that cannot be replaced leaves the file unsealed, not unwritten: the content
  // still goes in, and the outcome says the seal is missing.
  const platform::Status sealCommitted = platform::CommitStagedFile(StagedFileName(seal), seal);
  if (!sealCommitted) std::filesystem::remove(StagedFileName(seal), error);
  if (auto committed = platform::CommitStagedFile(StagedFileName(fileName), fileName); !committed) {
    // With the new seal in place the staged file is the content it seals: the next
    // writer finishes the replacement. Without it, the old pair is intact.
    if (!sealCommitted) std::filesystem::remove(StagedFileName(fileName), error);
    return FileNotWritten(committed.error());
  }
  if (!sealCommitted) return {WriteSealedFileOutcome::SealNotWritten, sealCommitted.error().message};
  return {WriteSealedFileOutcome::Written, {}};
}

}  // namespace

std::string_view SealVerdictWord(SealResult result) {
  switch (result) {
    case SealResult::Match: return "match";
    case SealResult::Unreadable: return "unreadable";
    case SealResult::Mismatch: break;
  }
  return "mismatch";
}

std::string SealFileName(const std::string& fileName) { return fileName + ".hmac"; }

std::string StagedFileName(const std::string& fileName) { return fileName + ".new"; }

SealedFile ReadSealedFile(CHashManager& hasher, const std::string& fileName, std::string_view key,
                          std::uint64_t maxBytes, const std::atomic<bool>* stop, unsigned readers) {
  Look look = LookAtPair(hasher, fileName, key, maxBytes, stop, readers);
  for (int looks = 1; !look.sealed.Matches() && !look.sealed.stopped && looks < kMaxLooks; ++looks) {
    Look again = LookAtPair(hasher, fileName, key, maxBytes, stop, readers);
    const bool still = again == look;
    look = std::move(again);
    if (still) break;
  }
  return std::move(look.sealed);
}

SealResult VerifySeal(CHashManager& hasher, const std::string& fileName, std::string_view key) {
  return ReadSealedFile(hasher, fileName, key, kMaxSealedFileBytes).result;
}

std::string SealedFileLockName(const std::string& fileName) { return fileName + ".lock"; }

platform::Result<SealedFileLock> LockSealedFile(const std::string& fileName, std::string_view key) {
  CHashManager hasher;
  auto lock = platform::AcquireFileLock(SealedFileLockName(fileName));
  if (!lock) return std::unexpected(lock.error());
  if (auto settled = SettleInterruptedReplacement(hasher, fileName, key); !settled)
    return platform::Fail(settled.error().code,
                          "cannot finish an interrupted replacement of " + fileName + ": " + settled.error().message);
  return SealedFileLock(fileName, std::move(*lock));
}

WriteSealResult WriteSeal(CHashManager& hasher, const std::string& fileName,
                          std::string_view key) {
  const auto lock = LockSealedFile(fileName, key);
  if (!lock) return WriteSealResult::NotWritten;
  const auto content = ReadWholeFile(fileName, kMaxSealedFileBytes);
  if (!content) return WriteSealResult::NotComputed;
  std::string seal;
  hasher.HmacBytes(*content, key, seal);
  if (!platform::WriteFileAtomically(SealFileName(fileName), seal)) return WriteSealResult::NotWritten;
  return WriteSealResult::Sealed;
}

WriteSealedFileResult WriteSealedFile(const SealedFileLock& lock, CHashManager& hasher,
                                      std::string_view bytes, std::string_view key) {
  const std::string& fileName = lock.FileName();
  if (auto refused = RefuseDirectory(fileName); !refused) return FileNotWritten(refused.error());
  if (auto staged = platform::WriteStagedFile(StagedFileName(fileName), fileName, bytes); !staged)
    return FileNotWritten(staged.error());
  std::string sealText;
  hasher.HmacBytes(bytes, key, sealText);
  return CommitStagedPair(fileName, sealText);
}

platform::Result<SealedFileWriter> SealedFileWriter::Begin(const SealedFileLock& lock, std::string_view key) {
  const std::string& fileName = lock.FileName();
  if (auto refused = RefuseDirectory(fileName); !refused) return std::unexpected(refused.error());
  auto staged = platform::CreateStagedFile(StagedFileName(fileName), fileName);
  if (!staged) return std::unexpected(staged.error());
  return SealedFileWriter(fileName, std::move(*staged), SealComputation(key));
}

platform::Status SealedFileWriter::Append(std::string_view piece) {
  if (auto written = staged_->Append(piece); !written) return written;
  seal_.Feed(piece);
  return {};
}

WriteSealedFileResult SealedFileWriter::Commit() {
  if (auto finished = staged_->Finish(); !finished) return FileNotWritten(finished.error());
  std::string sealText;
  seal_.Finish(sealText);
  return CommitStagedPair(fileName_, sealText);
}

WriteSealedFileResult WriteSealedFile(CHashManager& hasher, const std::string& fileName,
                                      std::string_view bytes, std::string_view key) {
  const auto lock = LockSealedFile(fileName, key);
  if (!lock) return FileNotWritten(lock.error());
  return WriteSealedFile(*lock, hasher, bytes, key);
}

}  // namespace velmora
