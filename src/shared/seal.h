#pragma once
// Seal files: FILE.hmac holds exactly the 40-character seal text of FILE.
#include <string>
#include <string_view>

#include "checksum/hash_manager.h"

namespace velmora {

enum class SealResult { Match, Unreadable, Mismatch };
enum class WriteSealResult { Sealed, NotComputed, NotWritten };

// FILE + ".hmac", plain concatenation.
std::string SealFileName(const std::string& fileName);

// What reading the seal file gave.
enum class SealFileStatus {
  Missing,      // cannot be opened
  WrongLength,  // opened, but a read of up to 41 bytes did not give exactly 40
  Read,         // exactly 40 bytes
};

// The read-once verification: the sealed file is read into memory once, the seal is
// computed over those bytes, and the very same bytes are handed back for parsing, so a
// file swapped between check and use is never parsed.
struct SealedFile {
  bool fileRead = false;        // the sealed file could be opened and read
  std::string content;          // its bytes, exactly those the seal was computed over
  std::string computedSeal;     // 40 characters, empty when !fileRead
  SealFileStatus sealFile = SealFileStatus::Missing;
  SealResult result = SealResult::Unreadable;
  bool Matches() const { return result == SealResult::Match; }
};

SealedFile ReadSealedFile(CHashManager& hasher, const std::string& fileName,
                          std::string_view key);

// Seal check over the file on disk: Unreadable when the seal file is missing or not
// exactly 40 bytes; Match when it equals the computed seal; Mismatch otherwise (also
// when the sealed file is missing and the seal file holds 40 bytes).
SealResult VerifySeal(CHashManager& hasher, const std::string& fileName, std::string_view key);

// Seals the file as it is: reads it once and replaces its seal file atomically with the
// seal of the bytes read. NotComputed: the file cannot be opened or read, the seal file
// is left alone. NotWritten: the seal file cannot be written.
WriteSealResult WriteSeal(CHashManager& hasher, const std::string& fileName,
                          std::string_view key);

enum class WriteSealedFileOutcome { Written, FileNotWritten, SealNotWritten };
struct WriteSealedFileResult {
  WriteSealedFileOutcome outcome;
  std::string message;  // for every failure: what failed, naming the file and why
};

// Replaces FILE with `bytes` and FILE.hmac with the seal of those very bytes, each
// atomically; the file is never read back, so a file swapped in meanwhile is not sealed.
// FileNotWritten: neither file changed. SealNotWritten: FILE holds `bytes` but its seal
// could not be replaced, so the pair does not verify until it is sealed again.
WriteSealedFileResult WriteSealedFile(CHashManager& hasher, const std::string& fileName,
                                      std::string_view bytes, std::string_view key);

}  // namespace velmora
