// SPDX-License-Identifier: Apache-2.0
// The attributes of real files in a temporary directory: each change an administrator
// cares about changes exactly the attributes it should, and names of any bytes survive.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../file_attribute_cases.h"
#include "platform/file_attributes.h"
#include "platform/hex.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using velmora::testing::TempDir;
using velmora::testing::WriteBytes;
using FA = FileAttribute;

using testing::AttributeChange;
using testing::Attributes;
using testing::HexDigest;
using testing::Names;
using testing::ReadAttributes;

// utimensat takes the access time first and the modification time second. Only the second carries
// a fraction, 250000000 ns, so the text of kMTime can be checked down to its decimals.
// AT_SYMLINK_NOFOLLOW keeps a link's target untouched when the path is a link.
void SetTime(const fs::path& path, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 250000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A file of the same bytes, mode and time as every other the fixture makes.
constexpr std::int64_t kTime = 1700000000;
// The explicit chmod makes the mode 0644 whatever the umask, and the time is set last because
// writing the bytes would move it. Two files made here then differ in their inode but not in mode,
// time or link count.
void MakeFile(const fs::path& path) {
  WriteBytes(path, "the same bytes\n");
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  SetTime(path, kTime);
}

// A POSIX ACL in the layout of its xattr: a version word, then tag, permissions and id.
struct AclEntry {
  std::uint16_t tag, permissions;
  std::uint32_t id;
};
// Builds the raw value that setxattr stores, 4 bytes of version and 8 for each entry, so the five
// entries of kReaderAcl give 4 + 5 * 8 = 44 bytes. Entries are written in the order given; nothing
// here sorts or checks them.
std::string AclValue(std::initializer_list<AclEntry> entries) {
  std::string value;
  // Writes the lowest byte first, whatever the byte order of the machine: 1234 is 0x04D2, so in 4
  // bytes it becomes D2 04 00 00.
  const auto append = [&value](std::uint32_t number, int bytes) {
    for (int i = 0; i < bytes; ++i) value += static_cast<char>((number >> (8 * i)) & 0xFF);
  };
  append(2, 4);
  for (const AclEntry& entry : entries) {
    append(entry.tag, 2);
    append(entry.permissions, 2);
    append(entry.id, 4);
  }
  return value;
}
// Fills the id of entries that name no particular user or group; among the entries of kReaderAcl
// only the one for user 1234 has a real id.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;
// The ACL of a 0644 file that also lets user 1234 read it (what setfacl -m u:1234:r gives).
const std::string kReaderAcl = AclValue({{0x01, 6, kNoId}, {0x02, 4, 1234}, {0x04, 4, kNoId}, {0x10, 4, kNoId},
                                         {0x20, 4, kNoId}});

// Both ways leave the mode at 0644: the new entry brings a mask, which takes the place of the
// group bits, and here the mask is r-- just as those bits were. That is why the case that adds an
// ACL entry can expect kAcl alone to change.
void AddReader(const fs::path& path) {
  if (std::system("command -v setfacl >/dev/null 2>&1") == 0) {
    ASSERT_EQ(std::system(("setfacl -m u:1234:r '" + path.string() + "'").c_str()), 0);
  } else {
    ASSERT_EQ(::setxattr(path.c_str(), "system.posix_acl_access", kReaderAcl.data(), kReaderAcl.size(), 0), 0)
        << "no ACLs on this file system: " << std::strerror(errno);
  }
}

// A group other than the file's that this user may give it, if there is one.
std::optional<gid_t> OtherGroup() {
  if (::geteuid() == 0) return 65534;
  // The first call, with size 0, only returns how many groups there are; the second fills the
  // vector and returns the number written, to which the vector is then cut.
  std::vector<gid_t> groups(static_cast<std::size_t>(::getgroups(0, nullptr)));
  groups.resize(static_cast<std::size_t>(::getgroups(static_cast<int>(groups.size()), groups.data())));
  // The effective group is skipped because a new file normally has it already, and a chgrp to the
  // same group would change nothing.
  for (gid_t group : groups)
    if (group != ::getegid()) return group;
  return std::nullopt;
}

std::string UnlessRoot(const fs::path&) { return ::geteuid() == 0 ? "" : "chown to another user takes root"; }
// The chgrp case dereferences OtherGroup() without a check of its own, so this condition has to
// ask the same function: whenever it gives a reason, there is no group for that case to use.
std::string UnlessOtherGroup(const fs::path&) { return OtherGroup() ? "" : "this user belongs to no second group"; }

TEST(PosixFileAttributes, EachChangeChangesItsOwnAttributesAndNoOther) {
  const auto file = [](const fs::path& dir) { return dir / "file"; };
  // A row gives the change, the attributes expected to differ, the name looked at, a preparation
  // and a condition. The fields are positional, so "file" and nullptr are spelled out wherever a
  // later field follows. An id of -1 passed to chown leaves that id as it is, which keeps the
  // owner and group cases apart.
  const AttributeChange changes[] = {
      {"chmod 666", [&](const fs::path& d) { ASSERT_EQ(::chmod(file(d).c_str(), 0666), 0); }, {FA::kMode}},
      {"chmod u+s", [&](const fs::path& d) { ASSERT_EQ(::chmod(file(d).c_str(), 04644), 0); }, {FA::kMode}},
      {"chown nobody", [&](const fs::path& d) { ASSERT_EQ(::chown(file(d).c_str(), 65534, static_cast<gid_t>(-1)), 0); },
       {FA::kOwner}, "file", nullptr, UnlessRoot},
      {"chgrp",
       [&](const fs::path& d) { ASSERT_EQ(::chown(file(d).c_str(), static_cast<uid_t>(-1), *OtherGroup()), 0); },
       {FA::kGroup}, "file", nullptr, UnlessOtherGroup},
      {"touch", [&](const fs::path& d) { SetTime(file(d), kTime + 100); }, {FA::kMTime}},
      {"a new inode with the same bytes",
       [&](const fs::path& d) {
         // The new file is made beside the old one and then renamed over it. While both exist they
         // can't share an inode number; removing the old file first could let the file system hand
         // the same number out again.
         MakeFile(d / "file.new");
         fs::rename(d / "file.new", file(d));
       },
       {FA::kInode}},
      {"a second hard link", [&](const fs::path& d) { fs::create_hard_link(file(d), d / "again"); }, {FA::kLinks}},
      {"the link re-pointed to a file with the same bytes",
       [&](const fs::path& d) {
         // kInode is expected as well as kLinkTarget because it is read through the link, so it
         // moves from the inode of "a" to that of "b". The other followed attributes stay equal
         // since MakeFile made both files alike.
         fs::create_symlink("b", d / "link.new");
         fs::rename(d / "link.new", d / "link");
       },
       {FA::kLinkTarget, FA::kInode},
       "link"},
      {"an xattr added",
       [&](const fs::path& d) { ASSERT_EQ(::setxattr(file(d).c_str(), "user.note", "x", 1, 0), 0); },
       {FA::kXattrs}},
      {"an ACL entry added", [&](const fs::path& d) { AddReader(file(d)); }, {FA::kAcl}},
      {"chmod 600 on a file with an ACL entry", [&](const fs::path& d) { ASSERT_EQ(::chmod(file(d).c_str(), 0600), 0); },
       {FA::kMode}, "file", [&](const fs::path& d) { AddReader(file(d)); }},
      {"a FIFO in the file's place",
       [&](const fs::path& d) {
         // Mode and time are matched to those of the file replaced, so only the type and inode are
         // left to differ. Both calls work by name and never open the FIFO, which could block.
         ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0644), 0);
         SetTime(d / "fifo", kTime);
         fs::rename(d / "fifo", file(d));
       },
       {FA::kType, FA::kInode}},
  };
  // "file", "a" and "b" hold the same bytes with the same mode and time; "link" points to "a".
  testing::ExpectEachChangeChangesItsOwn(changes, [](const fs::path& dir) {
    for (const char* name : {"file", "a", "b"}) MakeFile(dir / name);
    fs::create_symlink("a", dir / "link");
  });
}

// What is read, and what is left out, for each kind of name.
TEST(PosixFileAttributes, TypeIsTheNameItselfAndTheRestWhatItReaches) {
  const TempDir dir;
  MakeFile(dir.path() / "file");
  fs::create_directory(dir.path() / "dir");
  fs::create_symlink("dir", dir.path() / "to_dir");
  fs::create_symlink("nowhere", dir.path() / "dangling");
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (dir.path() / "socket").string();
  // The path must be strictly shorter than sun_path: copy adds no terminator, so the last byte has
  // to remain one of the zeros that address{} put there.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  // Binding creates the name in the directory, and it stays there after the descriptor is closed,
  // so the socket can be examined as a file.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(sock);

  struct Case {
    fs::path name;
    const char* type;
    std::optional<std::string> target;
    bool reaches;  // has a mode, owner and the rest
  };
  const Case cases[] = {
      {dir.path() / "file", "file", std::nullopt, true},   {dir.path() / "dir", "dir", std::nullopt, true},
      {dir.path() / "to_dir", "link", "dir", true},        {dir.path() / "dangling", "link", "nowhere", false},
      {dir.path() / "fifo", "fifo", std::nullopt, true},   {dir.path() / "socket", "socket", std::nullopt, true},
      {"/dev/null", "char", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.string());
    const Attributes read = ReadAttributes(c.name);
    EXPECT_EQ(read.at(FA::kType), c.type);
    // Absence is turned into nullopt so that one comparison covers both directions: a link must
    // give its target as written, and any other type must give none.
    EXPECT_EQ(read.contains(FA::kLinkTarget) ? std::optional(read.at(FA::kLinkTarget)) : std::nullopt, c.target);
    // For "dangling" the type and target are still read, but nothing lies behind the link, so each
    // followed attribute must be left out rather than make the read fail.
    for (FileAttribute followed : {FA::kMode, FA::kOwner, FA::kGroup, FA::kMTime, FA::kInode, FA::kLinks})
      EXPECT_EQ(read.contains(followed), c.reaches) << FileAttributeName(followed);
  }
  const Attributes file = ReadAttributes(dir.path() / "file");
  EXPECT_EQ(file.at(FA::kMode), "0644");
  EXPECT_EQ(file.at(FA::kOwner), std::to_string(::geteuid()));
  EXPECT_EQ(file.at(FA::kMTime), std::to_string(kTime) + ".250000000");
  EXPECT_EQ(file.at(FA::kLinks), "1");
  EXPECT_FALSE(file.contains(FA::kXattrs)) << "a file without xattrs has none";
  EXPECT_FALSE(file.contains(FA::kAcl)) << "a file whose mode says all has no ACL";
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "file").c_str(), &info), 0);
  // The device is part of the value because inode numbers are unique only within one file system.
  EXPECT_EQ(file.at(FA::kInode), std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino));

  // The two errors differ by where the lookup stops: "absent" is missing from an existing
  // directory, while "file/below" uses a regular file as a directory.
  for (const auto& [name, code] : {std::pair{dir.path() / "absent", errc::kFileNotFound},
                                   {dir.path() / "file" / "below", errc::kPathNotFound}}) {
    const auto missing = ReadFileAttributes(name.string(), SupportedFileAttributes(), HexDigest);
    ASSERT_FALSE(missing) << name;
    EXPECT_EQ(missing.error().code, code) << missing.error().message;
    EXPECT_NE(missing.error().message.find(name.string()), std::string::npos) << missing.error().message;
  }
}

// The attributes beyond the name come from the file the check read, not from whatever
// has the name by the time they are looked at.
TEST(PosixFileAttributes, TheOpenFileIsTheOneDescribed) {
  const TempDir dir;
  const fs::path path = dir.path() / "file";
  MakeFile(path);
  auto opened = InputFile::OpenRegular(path.string());
  ASSERT_TRUE(opened) << opened.error().message;
  const FileAttributeSet wanted{FA::kMode, FA::kInode};
  const auto first = ReadFileAttributes(path.string(), wanted, HexDigest, &*opened);
  ASSERT_TRUE(first) << first.error().message;
  MakeFile(dir.path() / "other");
  ASSERT_EQ(::chmod((dir.path() / "other").c_str(), 0600), 0);
  // The open file keeps the replaced inode alive, so its number can't be given to "other", and the
  // comparison of inodes at the end can rely on the two being different.
  fs::rename(dir.path() / "other", path);
  EXPECT_EQ(ReadFileAttributes(path.string(), wanted, HexDigest, &*opened).value(), *first);
  const auto byName = ReadFileAttributes(path.string(), wanted, HexDigest).value();
  // The indexes below depend on the order of the result, the mode first and the inode second, so
  // the size is asserted before they are used.
  ASSERT_EQ(byName.size(), 2u);
  EXPECT_EQ(byName[0].second, "0600");
  EXPECT_NE(byName[1].second, (*first)[1].second);
}

TEST(PosixFileAttributes, OnlyWhatIsWantedIsRead) {
  const TempDir dir;
  MakeFile(dir.path() / "file");
  ASSERT_EQ(::setxattr((dir.path() / "file").c_str(), "user.note", "x", 1, 0), 0);
  const FileAttributeSet defaults = DefaultFileAttributes();
  for (FileAttribute attribute : {FA::kType, FA::kLinkTarget, FA::kMode, FA::kOwner, FA::kGroup})
    EXPECT_TRUE(defaults.Has(attribute)) << FileAttributeName(attribute);
  std::set<FileAttribute> read;
  for (const auto& [attribute, text] : ReadAttributes(dir.path() / "file", defaults)) read.insert(attribute);
  // kLinkTarget is among the defaults yet missing here, as a regular file has no target. The xattr
  // set above must not appear either, since it wasn't asked for.
  EXPECT_EQ(Names(read), "type,mode,owner,group");
  EXPECT_TRUE(ReadAttributes(dir.path() / "file", {}).empty());
}

// The ACL's value is the text of what the mode does not show, so it stays the same value
// when only the mode changes; a directory's default ACL is part of it.
TEST(PosixFileAttributes, AclIsWhatTheModeDoesNotShow) {
  const TempDir dir;
  const fs::path file = dir.path() / "file";
  MakeFile(file);
  ASSERT_EQ(::setxattr(file.c_str(), "system.posix_acl_access", kReaderAcl.data(), kReaderAcl.size(), 0), 0);
  // Of the five entries, those for the owner, the mask and others are left out because the mode
  // bits show them. The owning group's entry is kept: with a mask present, the group bits of the
  // mode show the mask instead.
  EXPECT_EQ(ReadAttributes(file, {FA::kAcl}).at(FA::kAcl), HexText("user:1234:r--,group::r--"));
  EXPECT_FALSE(ReadAttributes(file, {FA::kXattrs}).contains(FA::kXattrs)) << "the ACL is no xattr of its own";

  const fs::path directory = dir.path() / "dir";
  fs::create_directory(directory);
  // All three entries appear in the expected text, since a directory's mode says nothing about its
  // default ACL. The permissions 7, 5 and 0 read as rwx, r-x and ---.
  const std::string defaults = AclValue({{0x01, 7, kNoId}, {0x04, 5, kNoId}, {0x20, 0, kNoId}});
  ASSERT_EQ(::setxattr(directory.c_str(), "system.posix_acl_default", defaults.data(), defaults.size(), 0), 0);
  EXPECT_EQ(ReadAttributes(directory, {FA::kAcl}).at(FA::kAcl),
            HexText("default:user::rwx,default:group::r-x,default:other::---"));
}

// Undoes the escaping the header states: "%XX" back to its byte.
std::string Unescaped(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      bytes += text[i];
      continue;
    }
    EXPECT_TRUE(i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) << text;
    bytes += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
    // Together with the loop's own increment this passes over three characters, so "%25" yields
    // the single byte "%" and reading goes on after the "5".
    i += 2;
  }
  return bytes;
}

// Name and digest of each entry of an xattrs text.
std::map<std::string, std::string> Entries(const std::string& text) {
  std::map<std::string, std::string> entries;
  std::string previous;
  // The bound includes text.size() so that an empty text, or one ending in ";", gives an empty
  // last entry, which then fails the check for "=".
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(';', start), text.size());
    const std::string entry = text.substr(start, end - start);
    const std::size_t equals = entry.find('=');
    EXPECT_NE(equals, std::string::npos) << entry;
    // A second "=" would mean that one within a name was left unescaped, and the name could no
    // longer be told from its digest.
    EXPECT_EQ(entry.find('=', equals + 1), std::string::npos) << entry;
    const std::string name = Unescaped(entry.substr(0, equals));
    // The names are compared after unescaping, as the escaped form can sort differently. The
    // strict comparison also rejects a name that occurs twice.
    EXPECT_LT(previous, name) << "entries in byte order of their names";
    previous = name;
    entries[name] = entry.substr(equals + 1);
    start = end + 1;
  }
  return entries;
}

TEST(PosixFileAttributes, XattrNamesOfAnyBytesSurvive) {
  // "%", ";" and "=" have a meaning in the text itself, while the space, the bell and the two
  // bytes of the accented letter lie outside '!'..'~'. The colon and the plain name need no
  // escape.
  const std::string names[] = {"user.per%cent", "user.semi;colon", "user.equals=sign", "user.co:lon",
                               "user.a space",  "user.caf\xC3\xA9", "user.bell\x07", "user.plain"};
  const TempDir dir;
  const fs::path file = dir.path() / "file";
  MakeFile(file);
  std::map<std::string, std::string> expected;
  const auto add = [&](const std::string& name, const std::string& value) {
    ASSERT_EQ(::setxattr(file.c_str(), name.c_str(), value.data(), value.size(), 0), 0) << name;
    expected[name] = HexText(value);
  };
  for (const std::string& name : names) add(name, "value of " + name);
  // A list of names and a value longer than the first buffers they are read into.
  for (char c = 'a'; c < 'a' + 20; ++c) add("user.long_" + std::string(40, c), std::string(1, c));
  // The twenty names before this one have 50 characters each, 51 with the terminator in the
  // system's list, so they alone take 1020 bytes there.
  add("user.large", std::string(1000, 'L'));
  const std::string text = ReadAttributes(file, {FA::kXattrs}).at(FA::kXattrs);
  for (const char c : text) EXPECT_TRUE(c >= '!' && c <= '~') << "a byte outside '!'..'~' in " << text;
  EXPECT_EQ(Entries(text), expected) << text;
  // The closing ";" also shows that another entry follows, which holds because "user.plain" sorts
  // after "user.per%cent".
  EXPECT_NE(text.find("user.per%25cent=" + HexText("value of user.per%cent") + ";"), std::string::npos) << text;
  EXPECT_NE(text.find("user.caf%C3%A9="), std::string::npos) << text;
}

}  // namespace
}  // namespace velmora::platform
