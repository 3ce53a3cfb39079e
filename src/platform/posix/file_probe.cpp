// SPDX-License-Identifier: Apache-2.0
// The private-file check over fstat(2) of the open file and lstat(2) and stat(2) of the
// directories on the way to it.
#include "platform/file_probe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/posix/errors.h"
#include "platform/posix/mode_text.h"
#include "platform/posix/input_file_access.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using posix::ModeText;

// The user running the program, and root, are the only ones a secret may depend on.
bool TrustedOwner(uid_t owner) { return owner == ::geteuid() || owner == 0; }

std::string UserText(uid_t user) { return "user " + std::to_string(user); }

// Whether others than the owner may rename or remove what is in the directory: a write
// permission of group or others, unless the sticky bit limits it to each entry's owner.
bool OthersMayReplaceIn(mode_t mode) { return (mode & (S_IWGRP | S_IWOTH)) != 0 && (mode & S_ISVTX) == 0; }

// One step on the way to the secret `secret`: a directory, or a link (which can be pointed
// elsewhere only by whoever may write in its own directory, a later step, or by its owner).
Status CheckStep(const fs::path& step, const std::string& secret) {
  struct stat info {};
  if (::lstat(step.c_str(), &info) != 0) return std::unexpected(posix::ErrnoError(errno, "cannot examine", step));
  const bool link = S_ISLNK(info.st_mode);
  if (!TrustedOwner(info.st_uid))
    return Fail(errc::kAccessDenied,
                step.string() + (link ? " is a link of " : " belongs to ") + UserText(info.st_uid) +
                    ", who could put another file in the place of " + secret +
                    "; keep the file where only the user running this program (" + UserText(::geteuid()) +
                    ") or root can change what it is");
  if (!link && S_ISDIR(info.st_mode) && OthersMayReplaceIn(info.st_mode))
    return Fail(errc::kAccessDenied, "the directory " + step.string() + " may be written by group or others (mode " +
                                         ModeText(info.st_mode) + "), who could put another file in the place of " +
                                         secret + "; restrict it with: chmod go-w " + step.string());
  return {};
}

// Every step from `path` (the file itself, or a link in its place, is one too) up to the
// root directory. `path` is absolute.
Status CheckWay(const fs::path& path, const std::string& secret) {
  for (fs::path step = path;; step = step.parent_path()) {
    if (auto checked = CheckStep(step, secret); !checked) return checked;
    if (step == step.root_path() || !step.has_relative_path()) return {};
  }
}

}  // namespace

Status CheckPrivateFile(const InputFile& file, const std::string& path) {
  struct stat info {};
  if (::fstat(InputFileAccess::Handle(file), &info) != 0)
    return std::unexpected(posix::ErrnoError(errno, "cannot examine", path));
  if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return Fail(errc::kAccessDenied, path + " may be read or changed by group or others (mode " +
                                         ModeText(info.st_mode) + "); restrict it with: chmod 600 " + path);
  if (!TrustedOwner(info.st_uid))
    return Fail(errc::kAccessDenied, path + " belongs to " + UserText(info.st_uid) +
                                         ", neither the user running this program (" + UserText(::geteuid()) +
                                         ") nor root; hand it over with: chown " + std::to_string(::geteuid()) +
                                         " " + path);
  // The way as named, each component as it is passed (a link, a ".."), and the way to
  // where the file really is.
  std::error_code error;
  const fs::path named = fs::absolute(path, error);
  if (error) return Fail(errc::kAccessDenied, "cannot examine the way to " + path + ": " + error.message());
  const fs::path real = fs::canonical(named, error);
  if (error) return Fail(errc::kAccessDenied, "cannot examine the way to " + path + ": " + error.message());
  if (auto checked = CheckWay(named, path); !checked) return checked;
  return CheckWay(real.parent_path(), path);
}

}  // namespace velmora::platform
