// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a file is beside its bytes: the attributes an integrity check compares. Each is
// read from the system and rendered as one text, stored in an object list and compared
// byte for byte, so a value means the same on every machine that reads the list.
#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/input_file.h"
#include "platform/result.h"

namespace velmora::platform {

// Every attribute either backend knows, in the order in which they are stored and
// reported. The texts (the same on both backends where an attribute exists on both):
enum class FileAttribute : std::uint8_t {
  kType,        // "file", "dir", "link", "fifo", "socket", "char", "block": the name itself, not followed
  kLinkTarget,  // a link's target as the link holds it; only for a name that is a link (Windows: a
                //   symbolic link or junction, its substitute name in UTF-8)
  kMode,        // POSIX permission bits with setuid, setgid and sticky: four octal digits ("0644", "4755")
  kOwner,       // POSIX: the owner's uid in decimal; Windows: the owner's SID ("S-1-5-32-544")
  kGroup,       // POSIX: the gid in decimal
  kMTime,       // last modification, UTC: seconds since 1970 "." nine digits of nanoseconds
  kInode,       // "DEVICE:INODE" in decimal (POSIX); "VOLUME:FILEID" in 8 and 16 hex digits (Windows)
  kLinks,       // the number of hard links, decimal
  kXattrs,      // POSIX extended attributes: "NAME=SHA256" in byte order of NAME, joined by ";"
  kAcl,         // POSIX: SHA-256 of the ACL entries the mode bits do not show, as getfacl's text with
                //   numeric ids ("user:1000:r--,group::r-x,default:user::rwx"), so a chmod changes the
                //   mode alone; Windows: of the DACL, its header (with the size in use) and entries
  kWinFlags,    // Windows: the letters of read-only, hidden and system that are set, "RHS" order ("" none)
  kStreams,     // Windows: alternate data streams, "NAME:SIZE" in byte order of NAME, joined by ";"
};
// In the NAMEs of xattrs and streams (POSIX: the name's bytes; Windows: its UTF-8), every
// byte outside '!'..'~' and each of '%', ':', ';' and '=' is written "%XX" (upper-case
// hex), so that any name survives and the pairs split unambiguously. The byte order is
// that of the names before escaping.
inline constexpr std::size_t kFileAttributeCount = 12;

// A set of attributes, one bit per FileAttribute.
class FileAttributeSet {
 public:
  constexpr FileAttributeSet() = default;
  constexpr FileAttributeSet(std::initializer_list<FileAttribute> attributes) {
    for (FileAttribute attribute : attributes) Add(attribute);
  }
  constexpr void Add(FileAttribute attribute) { bits_ |= Bit(attribute); }
  constexpr bool Has(FileAttribute attribute) const { return (bits_ & Bit(attribute)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr std::size_t Size() const { return static_cast<std::size_t>(std::popcount(bits_)); }
  constexpr bool operator==(const FileAttributeSet&) const = default;

 private:
  static constexpr std::uint32_t Bit(FileAttribute attribute) { return 1u << static_cast<unsigned>(attribute); }
  std::uint32_t bits_ = 0;
};

// The attribute's name in lists, in reports and in --attributes: "type", "link", "mode",
// "owner", "group", "mtime", "inode", "links", "xattrs", "acl", "flags", "streams".
std::string_view FileAttributeName(FileAttribute attribute);
std::optional<FileAttribute> FileAttributeNamed(std::string_view name);

// What this backend can read, and what it reads when nobody chose: POSIX: type, link,
// mode, owner, group (and mtime, inode, links, xattrs, acl on request); Windows: type,
// link, owner, acl, flags, streams (and mtime, inode, links on request).
FileAttributeSet SupportedFileAttributes();
FileAttributeSet DefaultFileAttributes();

// An attribute with its text.
using FileAttributeValue = std::pair<FileAttribute, std::string>;
// In FileAttribute order, each attribute at most once.
using FileAttributeValues = std::vector<FileAttributeValue>;

// The digest the SHA256 texts above are made with: SHA-256 over `bytes` in upper-case hex,
// as every hexadecimal text of the system is written.
// The caller gives it, as the checksum engine lies above this layer.
using AttributeDigest = std::function<std::string(std::string_view bytes)>;

// The attributes in `wanted` (those this backend supports) of the file named `path`: the
// type and link target of the name itself, a link not followed; the others of the file
// the name reaches, through `reached` when given (the handle that file's bytes are read
// through), so that attributes and content come from the same file. An attribute the file
// does not have (the target of a name that is no link; the mode of a link to nothing; xattrs,
// an ACL beyond the mode, a DACL or streams where there are none) is left out, and so is one
// the system does not show. The numbers of an open file (mode, owner, group, flags, time,
// inode, link count) are those its open found. An error only when the name itself cannot
// be looked at (kFileNotFound when nothing has that name); costs one look at the name (and
// a read of a link's target) and at most one at the file: none for the numbers of an open
// file, nor on POSIX for a name that is no link (Windows reads owner and DACL through the
// handle); the reads of xattrs, ACLs and streams only when they are wanted.
Result<FileAttributeValues> ReadFileAttributes(const std::string& path, FileAttributeSet wanted,
                                               const AttributeDigest& digest, const InputFile* reached = nullptr);

// A value as people read it in a report: an owner or group by its account's name where
// this system knows it (POSIX: "root"; Windows: "BUILTIN\Administrators"), else the text.
std::string AttributeForPeople(FileAttribute attribute, const std::string& text);

}  // namespace velmora::platform
