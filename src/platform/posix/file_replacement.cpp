// SPDX-License-Identifier: Apache-2.0
// The POSIX steps of WriteFileAtomically and WritePrivateFile: an O_EXCL | O_NOFOLLOW create,
// fsync(2) of the file and of its directory, rename(2).
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "platform/common/replacement.h"
#include "platform/file_replacement.h"
#include "platform/posix/errors.h"
#include "platform/posix/file_io.h"

namespace velmora::platform {

using replacement::PathParts;

namespace {

std::string DirectoryOf(const PathParts& parts) { return parts.directory.empty() ? "." : parts.directory; }

// Flushes the directory entry a rename changed. A failure leaves the rename in place,
// only less sure to survive a power cut, so it is not reported.
void SyncDirectory(const std::string& directory) {
  posix::UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) ::fsync(fd.get());
}

class PosixStagedFile final : public StagedFile {
 public:
  PosixStagedFile(std::string staged, std::string target, posix::UniqueFd fd, std::optional<mode_t> mode)
      : staged_(std::move(staged)), target_(std::move(target)), fd_(std::move(fd)), mode_(mode) {}
  ~PosixStagedFile() override {
    if (finished_) return;
    fd_ = posix::UniqueFd();
    ::unlink(staged_.c_str());
  }

  // A write the file size limit or a full disk cuts short names the file it was to replace.
  Status Append(std::string_view bytes) override {
    return posix::WriteAll(fd_.get(), bytes, staged_ + " to replace " + target_);
  }

  Status Finish() override {
    if (mode_ && ::fchmod(fd_.get(), *mode_) != 0)
      return std::unexpected(posix::ErrnoError(errno, "cannot set the mode of", staged_));
    if (::fsync(fd_.get()) != 0) return std::unexpected(posix::ErrnoError(errno, "cannot flush", staged_));
    if (::close(fd_.release()) != 0) return std::unexpected(posix::ErrnoError(errno, "cannot close", staged_));
    finished_ = true;
    return {};
  }

 private:
  std::string staged_;
  std::string target_;
  posix::UniqueFd fd_;
  std::optional<mode_t> mode_;  // an existing target's mode bits, given at the end
  bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<StagedFile>> CreateStagedFile(const std::string& staged, const std::string& target) {
  // An existing target gives its mode bits; for a new one the file is created as any
  // other (0666 less the umask, the directory's default ACL), so no fchmod is needed.
  struct stat old {};
  const bool keepMode = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  posix::UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            keepMode ? 0600 : 0666));
  if (!fd.valid()) return std::unexpected(posix::ErrnoError(errno, "cannot create " + staged + " to replace", target));
  return std::make_unique<PosixStagedFile>(staged, target, std::move(fd),
                                           keepMode ? std::optional<mode_t>(old.st_mode & 07777) : std::nullopt);
}

Status CommitStagedFile(const std::string& staged, const std::string& target) {
  if (::rename(staged.c_str(), target.c_str()) != 0)
    return std::unexpected(posix::ErrnoError(errno, "cannot rename " + staged + " over", target));
  SyncDirectory(DirectoryOf(replacement::SplitPath(target)));
  return {};
}

Status replacement::WriteStagedPrivateFile(const std::string& staged, std::string_view bytes) {
  posix::UniqueFd fd(::open(staged.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::unexpected(posix::ErrnoError(errno, "cannot create", staged));
  Status written = posix::WriteAll(fd.get(), bytes, staged);
  if (written && ::fsync(fd.get()) != 0) written = std::unexpected(posix::ErrnoError(errno, "cannot flush", staged));
  if (written && ::close(fd.release()) != 0) written = std::unexpected(posix::ErrnoError(errno, "cannot close", staged));
  if (!written) ::unlink(staged.c_str());
  return written;
}

Status replacement::CommitStagedFileAsNew(const std::string& staged, const std::string& target) {
  // A second name for the staged file appears in one step and only where none is yet.
  if (::link(staged.c_str(), target.c_str()) != 0)
    return std::unexpected(posix::ErrnoError(errno, "cannot create", target));
  ::unlink(staged.c_str());
  SyncDirectory(DirectoryOf(replacement::SplitPath(target)));
  return {};
}

void replacement::RemoveStaleTemporaries(const PathParts& target) {
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(DirectoryOf(target).c_str()), &::closedir);
  if (!directory) return;
  const std::time_t now = std::time(nullptr);
  const auto staleAge = std::chrono::duration_cast<std::chrono::seconds>(replacement::kStaleAge).count();
  while (const dirent* entry = ::readdir(directory.get())) {
    if (!replacement::IsTemporaryFileNameOf(entry->d_name, target.name)) continue;
    struct stat info {};
    // Not following links: a link is nothing this writer made, and is left alone.
    if (::fstatat(::dirfd(directory.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(info.st_mode) && now - info.st_mtime > staleAge) ::unlinkat(::dirfd(directory.get()), entry->d_name, 0);
  }
}

}  // namespace velmora::platform
