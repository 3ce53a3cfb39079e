// SPDX-License-Identifier: Apache-2.0
#pragma once
// Files replaced in one step, so that a reader, and a crash at any moment, finds the whole
// old file or the whole new one; and secrets written so that only their owner may use them.
#include <memory>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmora::platform {

// Replaces `path` with a file holding exactly `bytes`, so that a reader, and a crash at
// any moment, finds the whole old file or the whole new one. The bytes go to a temporary
// file beside `path`, ".NAME.<16 hex digits>.tmp" with 64 random bits from the OS, which
// is created exclusively and never through a link, flushed to disk and renamed over
// `path`; on POSIX the directory is flushed too. Permissions: on POSIX an existing
// target's mode bits are kept, and a new target gets 0666 less the umask (with the
// directory's default ACL), as any file the process creates, so that readers running as
// other users keep reading lists and hives; on Windows the new file takes the ACL that
// the directory gives new files. On failure `path` is untouched, the temporary file is
// removed and the error names the file and the OS's reason. Temporary files of this
// pattern for `path` older than an hour (left by a killed writer) are removed on the way;
// younger ones may belong to a writer at work and stay.
Status WriteFileAtomically(const std::string& path, std::string_view bytes);

// The two halves of WriteFileAtomically, for a caller that replaces several files in an
// order of its own. WriteStagedFile creates `staged` exclusively and never through a link
// (a taken name is kFileExists), writes all of `bytes` with the permissions
// WriteFileAtomically gives `target`, flushes it to disk, and removes it again when any
// step fails. CommitStagedFile renames `staged` over `target` in one step and makes the
// rename durable.
Status WriteStagedFile(const std::string& staged, const std::string& target, std::string_view bytes);
Status CommitStagedFile(const std::string& staged, const std::string& target);

// WriteStagedFile a piece at a time, for content never held whole. CreateStagedFile
// creates `staged` as WriteStagedFile does; Append writes the next piece; Finish gives the
// file the permissions WriteFileAtomically gives `target`, flushes it to disk and closes
// it. A staged file dropped before Finish succeeded is removed.
class StagedFile {
 public:
  virtual ~StagedFile() = default;
  virtual Status Append(std::string_view bytes) = 0;
  virtual Status Finish() = 0;
};
Result<std::unique_ptr<StagedFile>> CreateStagedFile(const std::string& staged, const std::string& target);

// Writes a secret: a new file holding exactly `bytes` that only its owner may use (POSIX:
// mode 0600; Windows: an ACL that grants Administrators and SYSTEM full access and
// nobody else), created exclusively beside `path`, flushed to disk and put in place in
// one step. With replaceExisting false an existing `path` stays as it is and the error
// is kFileExists. Errors name the file and the OS's reason.
Status WritePrivateFile(const std::string& path, std::string_view bytes, bool replaceExisting);

}  // namespace velmora::platform
