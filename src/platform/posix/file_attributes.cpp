// SPDX-License-Identifier: Apache-2.0
// File attributes from lstat(2) and readlink(2) of the name, the fstat(2) the open file's
// open made (stat(2) of a name that is a link, without one) and the extended-attribute calls.
#include "platform/file_attributes.h"

#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/common/attribute_text.h"
#include "platform/hex.h"
#include "platform/posix/errors.h"
#include "platform/posix/input_file_access.h"
#include "platform/posix/mode_text.h"

namespace velmora::platform {

using FA = FileAttribute;

FileAttributeSet SupportedFileAttributes() {
  return {FA::kType,  FA::kLinkTarget, FA::kMode,  FA::kOwner,  FA::kGroup,
          FA::kMTime, FA::kInode,      FA::kLinks, FA::kXattrs, FA::kAcl};
}

FileAttributeSet DefaultFileAttributes() { return {FA::kType, FA::kLinkTarget, FA::kMode, FA::kOwner, FA::kGroup}; }

namespace {

constexpr char kAclAccess[] = "system.posix_acl_access";
constexpr char kAclDefault[] = "system.posix_acl_default";

const char* TypeText(mode_t mode) {
  if (S_ISREG(mode)) return "file";
  if (S_ISDIR(mode)) return "dir";
  if (S_ISLNK(mode)) return "link";
  if (S_ISFIFO(mode)) return "fifo";
  if (S_ISSOCK(mode)) return "socket";
  if (S_ISCHR(mode)) return "char";
  return "block";
}

// Fills a buffer by a call that takes one and says how much it placed, growing it while
// the call finds it too small (ERANGE: the value grew since its size was asked). Nothing
// when the call fails otherwise: no such value (ENODATA), none on this file system
// (ENOTSUP), or none that can be read.
template <class Call>
std::optional<std::string> ReadSized(std::size_t guess, const Call& call) {
  std::string buffer(guess, '\0');
  for (;;) {
    const ssize_t placed = call(buffer.data(), buffer.size());
    if (placed >= 0) {
      buffer.resize(static_cast<std::size_t>(placed));
      return buffer;
    }
    if (errno != ERANGE) return std::nullopt;
    const ssize_t needed = call(nullptr, 0);
    if (needed < 0) return std::nullopt;
    buffer.resize(std::max(static_cast<std::size_t>(needed), buffer.size() * 2));
  }
}

// A link's target as it holds it. `size` is the length lstat gave, a first guess: the
// link may be replaced by a longer one in between, which a full buffer shows.
std::optional<std::string> LinkTarget(const std::string& path, off_t size) {
  std::string target(static_cast<std::size_t>(size) + 1, '\0');
  for (;;) {
    const ssize_t placed = ::readlink(path.c_str(), target.data(), target.size());
    if (placed < 0) return std::nullopt;
    if (static_cast<std::size_t>(placed) < target.size()) {
      target.resize(static_cast<std::size_t>(placed));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// The extended attributes of the file the name reaches: through its open descriptor when
// there is one, else through the name, following a link as stat(2) does.
class Xattrs {
 public:
  Xattrs(int fd, const std::string& path) : fd_(fd), path_(path.c_str()) {}

  // The names, each ended by a NUL byte.
  std::optional<std::string> Names() const {
    return ReadSized(1024, [this](char* buffer, std::size_t size) {
      return fd_ >= 0 ? ::flistxattr(fd_, buffer, size) : ::listxattr(path_, buffer, size);
    });
  }
  std::optional<std::string> Value(const char* name) const {
    return ReadSized(256, [this, name](char* buffer, std::size_t size) {
      return fd_ >= 0 ? ::fgetxattr(fd_, name, buffer, size) : ::getxattr(path_, name, buffer, size);
    });
  }

 private:
  int fd_;
  const char* path_;
};

// Every extended attribute but the ACLs (which kAcl covers): "NAME=DIGEST;...". Nothing
// when there are none.
std::optional<std::string> XattrsText(const Xattrs& xattrs, const AttributeDigest& digest) {
  const auto names = xattrs.Names();
  if (!names) return std::nullopt;
  std::vector<attribute_text::NamedValue> entries;
  for (std::size_t start = 0; start < names->size();) {
    const std::size_t end = names->find('\0', start);
    const std::string name = names->substr(start, end - start);
    start = end == std::string::npos ? names->size() : end + 1;
    if (name.empty() || name == kAclAccess || name == kAclDefault) continue;
    // A value removed since the names were listed is no longer there.
    if (const auto value = xattrs.Value(name.c_str())) entries.emplace_back(name, digest(*value));
  }
  if (entries.empty()) return std::nullopt;
  return attribute_text::JoinNamed(std::move(entries), '=');
}

std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// One ACL entry as getfacl writes it with numeric ids: "user:1000:r-x", "group::r--".
std::string AclEntryText(std::uint32_t tag, std::uint32_t permissions, std::uint32_t id) {
  std::string text;
  switch (tag) {
    case ACL_USER_OBJ: text = "user::"; break;
    case ACL_USER: text = "user:" + std::to_string(id) + ":"; break;
    case ACL_GROUP_OBJ: text = "group::"; break;
    case ACL_GROUP: text = "group:" + std::to_string(id) + ":"; break;
    case ACL_MASK: text = "mask::"; break;
    case ACL_OTHER: text = "other::"; break;
    default: text = "tag" + std::to_string(tag) + ":" + std::to_string(id) + ":"; break;
  }
  text += (permissions & ACL_READ) ? 'r' : '-';
  text += (permissions & ACL_WRITE) ? 'w' : '-';
  text += (permissions & ACL_EXECUTE) ? 'x' : '-';
  return text;
}

// The entries of an ACL as the kernel keeps it in its xattr (a version word, then a tag,
// permissions and id per entry, little-endian, in the kernel's order), each prefixed with
// `prefix`. `besideMode` leaves out what the mode bits show (the owner's and others'
// entries, and the mask, or without a mask the group's entry), so that a chmod shows as a
// change of the mode alone. A value in another layout is kept as its bytes in hex.
void AppendAclText(std::string& text, std::string_view value, std::string_view prefix, bool besideMode) {
  constexpr std::size_t kHeader = 4, kEntry = 8;
  if (value.size() < kHeader || (value.size() - kHeader) % kEntry != 0 ||
      LittleEndian(value, 0, 4) != POSIX_ACL_XATTR_VERSION) {
    if (!text.empty()) text += ',';
    text += prefix;
    text += "raw:" + HexText(value);
    return;
  }
  bool masked = false;
  for (std::size_t at = kHeader; at < value.size(); at += kEntry) masked |= LittleEndian(value, at, 2) == ACL_MASK;
  for (std::size_t at = kHeader; at < value.size(); at += kEntry) {
    const std::uint32_t tag = LittleEndian(value, at, 2);
    const bool shownByMode =
        tag == ACL_USER_OBJ || tag == ACL_OTHER || tag == (masked ? ACL_MASK : ACL_GROUP_OBJ);
    if (besideMode && shownByMode) continue;
    if (!text.empty()) text += ',';
    text += prefix;
    text += AclEntryText(tag, LittleEndian(value, at + 2, 2), LittleEndian(value, at + 4, 4));
  }
}

// The access ACL beyond the mode, then the default ACL of a directory ("default:" before
// each of its entries). Nothing for a file whose ACL the mode says all of.
std::optional<std::string> AclText(const Xattrs& xattrs, bool directory, const AttributeDigest& digest) {
  std::string text;
  if (const auto access = xattrs.Value(kAclAccess)) AppendAclText(text, *access, "", true);
  if (directory)
    if (const auto defaults = xattrs.Value(kAclDefault)) AppendAclText(text, *defaults, "default:", false);
  if (text.empty()) return std::nullopt;
  return digest(text);
}

bool WantsAnyOf(FileAttributeSet wanted, std::initializer_list<FileAttribute> attributes) {
  for (FileAttribute attribute : attributes)
    if (wanted.Has(attribute)) return true;
  return false;
}

}  // namespace

Result<FileAttributeValues> ReadFileAttributes(const std::string& path, FileAttributeSet wanted,
                                               const AttributeDigest& digest, const InputFile* reached) {
  struct stat name {};
  if (reached != nullptr && InputFileAccess::LookedAt(*reached).nameIsTheFile)
    name.st_mode = static_cast<mode_t>(InputFileAccess::LookedAt(*reached).mode);
  else if (::lstat(path.c_str(), &name) != 0)
    return std::unexpected(posix::ErrnoError(errno, "cannot examine", path));
  FileAttributeValues values;
  values.reserve(wanted.Size());
  const auto put = [&](FileAttribute attribute, std::string text) { values.emplace_back(attribute, std::move(text)); };
  const bool link = S_ISLNK(name.st_mode);
  if (wanted.Has(FA::kType)) put(FA::kType, TypeText(name.st_mode));
  if (link && wanted.Has(FA::kLinkTarget))
    if (auto target = LinkTarget(path, name.st_size)) put(FA::kLinkTarget, std::move(*target));

  if (!WantsAnyOf(wanted, {FA::kMode, FA::kOwner, FA::kGroup, FA::kMTime, FA::kInode, FA::kLinks, FA::kXattrs,
                           FA::kAcl}))
    return values;
  // The file itself: the open one as its open found it, else what the name reaches (itself,
  // when it is no link).
  InputFileAccess::Looked file;
  if (reached) {
    file = InputFileAccess::LookedAt(*reached);
  } else if (!link) {
    file = InputFileAccess::From(name);
  } else if (struct stat followed {}; ::stat(path.c_str(), &followed) == 0) {
    file = InputFileAccess::From(followed);
  } else {
    return values;
  }
  if (wanted.Has(FA::kMode)) put(FA::kMode, posix::ModeText(file.mode));
  if (wanted.Has(FA::kOwner)) put(FA::kOwner, std::to_string(file.owner));
  if (wanted.Has(FA::kGroup)) put(FA::kGroup, std::to_string(file.group));
  if (wanted.Has(FA::kMTime)) put(FA::kMTime, attribute_text::TimeText(file.modified, file.modifiedNanoseconds));
  if (wanted.Has(FA::kInode)) put(FA::kInode, std::to_string(file.device) + ":" + std::to_string(file.inode));
  if (wanted.Has(FA::kLinks)) put(FA::kLinks, std::to_string(file.links));
  const int fd = reached ? InputFileAccess::Handle(*reached) : -1;
  const Xattrs xattrs(fd, path);
  if (wanted.Has(FA::kXattrs))
    if (auto text = XattrsText(xattrs, digest)) put(FA::kXattrs, std::move(*text));
  if (wanted.Has(FA::kAcl))
    if (auto text = AclText(xattrs, S_ISDIR(file.mode), digest)) put(FA::kAcl, std::move(*text));
  return values;
}

std::string AttributeForPeople(FileAttribute attribute, const std::string& text) {
  if (attribute != FileAttribute::kOwner && attribute != FileAttribute::kGroup) return text;
  char* end = nullptr;
  const unsigned long id = std::strtoul(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0') return text;
  std::vector<char> buffer(16384);
  if (attribute == FileAttribute::kOwner) {
    passwd account{};
    passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(id), &account, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
      return found->pw_name;
  } else {
    group account{};
    group* found = nullptr;
    if (::getgrgid_r(static_cast<gid_t>(id), &account, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
      return found->gr_name;
  }
  return text;
}

}  // namespace velmora::platform
