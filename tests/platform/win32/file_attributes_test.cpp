// SPDX-License-Identifier: Apache-2.0
// The attributes of real files on Win32 (under Wine in the cross build): each change an
// administrator cares about changes exactly the attributes it should. What this system
// cannot do (Wine 8 keeps no security descriptor, no alternate data stream and no link)
// is found out by trying, and said.
#include <gtest/gtest.h>

#include "test_support.h"  // windows.h first: the headers below need its types

#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "../file_attribute_cases.h"
#include "platform/file_attributes.h"

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::AttributeChange;
using testing::Attributes;
using testing::HexDigest;
using testing::ReadAttributes;
using velmora::testing::TempDir;
using velmora::testing::WriteBytes;
using FA = FileAttribute;

constexpr std::int64_t kTime = 1700000000;

// `seconds` since 1970 and a quarter of a second, as the last write time of `path`.
void SetTime(const fs::path& path, std::int64_t seconds) {
  const auto ticks = static_cast<std::uint64_t>(seconds * 10'000'000 + 116'444'736'000'000'000 + 2'500'000);
  const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  const win32::OwnedHandle file = win32::OwnFile(CreateFileA(path.string().c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(file) << path;
  ASSERT_TRUE(SetFileTime(file.get(), nullptr, nullptr, &time)) << path;
}

// A file of the same bytes and time as every other the fixture makes.
void MakeFile(const fs::path& path) {
  WriteBytes(path, "the same bytes\r\n");
  SetTime(path, kTime);
}

std::string ErrorNamed(const char* call) { return std::string(call) + " fails with error " + std::to_string(GetLastError()); }

std::string SecurityText(const fs::path& path) {
  win32::OwnedSecurityDescriptor descriptor;
  if (GetNamedSecurityInfoA(path.string().c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, descriptor.Receive()) != ERROR_SUCCESS)
    return "";
  win32::Owned<char*, &LocalFree> text;
  ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor.get(), SDDL_REVISION_1,
                                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                                       text.Receive(), nullptr);
  return text ? text.get() : "";
}

// Gives `path` the owner or DACL of `sddl` ("O:BA", "D:(A;;FA;;;WD)"), or says why not.
std::string SetSecurity(const fs::path& path, const char* sddl) {
  win32::OwnedSecurityDescriptor descriptor;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, descriptor.Receive(), nullptr))
    return ErrorNamed("ConvertStringSecurityDescriptorToSecurityDescriptorA");
  PSID owner = nullptr;
  PACL dacl = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  GetSecurityDescriptorOwner(descriptor.get(), &owner, &defaulted);
  GetSecurityDescriptorDacl(descriptor.get(), &present, &dacl, &defaulted);
  const SECURITY_INFORMATION what = owner ? OWNER_SECURITY_INFORMATION : DACL_SECURITY_INFORMATION;
  const std::string before = SecurityText(path);
  std::string name = path.string();
  if (const DWORD error = SetNamedSecurityInfoA(name.data(), SE_FILE_OBJECT, what, owner, nullptr, dacl, nullptr))
    return "SetNamedSecurityInfoA fails with error " + std::to_string(error);
  if (SecurityText(path) == before)
    return "SetNamedSecurityInfoA reports success and keeps nothing (Wine 8 gives every file the same owner and DACL)";
  return "";
}

std::string UnlessOwnerCanChange(const fs::path& dir) {
  MakeFile(dir / "probe");
  return SetSecurity(dir / "probe", "O:BA");
}

// Every user may read it: an entry the fixture's files do not have.
constexpr char kOpenDacl[] = "D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;WD)";
std::string UnlessDaclCanChange(const fs::path& dir) {
  MakeFile(dir / "probe");
  return SetSecurity(dir / "probe", kOpenDacl);
}

std::string UnlessStreamsAreListed(const fs::path& dir) {
  MakeFile(dir / "probe");
  WriteBytes(dir / "probe:stream", "x");
  const win32::OwnedHandle file = win32::OwnFile(CreateFileA((dir / "probe").string().c_str(), GENERIC_READ,
                                                             FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  alignas(8) unsigned char buffer[4096];
  if (!GetFileInformationByHandleEx(file.get(), FileStreamInfo, buffer, sizeof buffer))
    return ErrorNamed("GetFileInformationByHandleEx(FileStreamInfo)") +
           " (Wine 8 keeps no alternate data streams: \"probe:stream\" makes a file of that name, and "
           "FindFirstStreamW finds no stream either)";
  return "";
}

std::string Link(const fs::path& link, const char* target) {
  if (!CreateSymbolicLinkA(link.string().c_str(), target, SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
    return ErrorNamed("CreateSymbolicLinkA") + " (Windows asks for developer mode or SeCreateSymbolicLinkPrivilege)";
  const DWORD attributes = GetFileAttributesA(link.string().c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return "CreateSymbolicLinkA reports success and makes no link (Wine 8)";
  return "";
}

std::string UnlessLinksCanBeMade(const fs::path& dir) { return Link(dir / "probe", "a"); }

void SetFlag(const fs::path& path, DWORD flag) {
  ASSERT_TRUE(SetFileAttributesA(path.string().c_str(), GetFileAttributesA(path.string().c_str()) | flag)) << path;
}

TEST(Win32FileAttributes, EachChangeChangesItsOwnAttributesAndNoOther) {
  const auto file = [](const fs::path& dir) { return dir / "file"; };
  const AttributeChange changes[] = {
      {"attrib +h", [&](const fs::path& d) { SetFlag(file(d), FILE_ATTRIBUTE_HIDDEN); }, {FA::kWinFlags}},
      // Wine makes a file's DACL from its Unix mode, from which read-only takes the write bits.
      {"attrib +r", [&](const fs::path& d) { SetFlag(file(d), FILE_ATTRIBUTE_READONLY); },
       win32::testing::RunningUnderWine() ? std::set{FA::kAcl, FA::kWinFlags} : std::set{FA::kWinFlags}},
      {"attrib +s", [&](const fs::path& d) { SetFlag(file(d), FILE_ATTRIBUTE_SYSTEM); }, {FA::kWinFlags}},
      {"touch", [&](const fs::path& d) { SetTime(file(d), kTime + 100); }, {FA::kMTime}},
      {"a new file with the same bytes",
       [&](const fs::path& d) {
         MakeFile(d / "file.new");
         ASSERT_TRUE(MoveFileExA((d / "file.new").string().c_str(), file(d).string().c_str(), MOVEFILE_REPLACE_EXISTING));
       },
       {FA::kInode}},
      {"a second hard link",
       [&](const fs::path& d) {
         ASSERT_TRUE(CreateHardLinkA((d / "again").string().c_str(), file(d).string().c_str(), nullptr));
       },
       {FA::kLinks}},
      {"an alternate data stream added",
       [&](const fs::path& d) {
         WriteBytes(d / "file:hidden", "a hiding place");
         SetTime(file(d), kTime);  // a write to a stream is one to the file, too
       },
       {FA::kStreams}, "file", nullptr, UnlessStreamsAreListed},
      {"the owner changed", [&](const fs::path& d) { EXPECT_EQ(SetSecurity(file(d), "O:BA"), ""); }, {FA::kOwner},
       "file", nullptr, UnlessOwnerCanChange},
      {"the DACL changed", [&](const fs::path& d) { EXPECT_EQ(SetSecurity(file(d), kOpenDacl), ""); }, {FA::kAcl},
       "file", nullptr, UnlessDaclCanChange},
      {"the link re-pointed to a file with the same bytes",
       [&](const fs::path& d) {
         ASSERT_TRUE(DeleteFileA((d / "link").string().c_str()));
         EXPECT_EQ(Link(d / "link", "b"), "");
       },
       {FA::kLinkTarget, FA::kInode}, "link", [&](const fs::path& d) { Link(d / "link", "a"); }, UnlessLinksCanBeMade},
  };
  // "file", "a" and "b" hold the same bytes with the same time.
  testing::ExpectEachChangeChangesItsOwn(changes, [](const fs::path& dir) {
    for (const char* name : {"file", "a", "b"}) MakeFile(dir / name);
  });
}

// The file a check opens (GENERIC_READ, which grants READ_CONTROL) shows its owner and
// DACL as the same file looked up by name does; a directory and a missing name.
TEST(Win32FileAttributes, TheOpenFileShowsWhatItsNameShows) {
  const TempDir dir;
  const fs::path path = dir.path() / "file";
  MakeFile(path);
  const Attributes read = ReadAttributes(path);
  EXPECT_EQ(read.at(FA::kType), "file");
  EXPECT_TRUE(read.at(FA::kOwner).starts_with("S-1-")) << read.at(FA::kOwner);
  EXPECT_TRUE(read.contains(FA::kAcl)) << "no DACL read through the open file";
  EXPECT_EQ(read.at(FA::kWinFlags), "");
  EXPECT_EQ(read.at(FA::kMTime), std::to_string(kTime) + ".250000000");
  EXPECT_EQ(read.at(FA::kLinks), "1");
  EXPECT_FALSE(read.contains(FA::kStreams)) << "a file without alternate data streams has none";
  EXPECT_FALSE(read.contains(FA::kLinkTarget));
  const auto byName = ReadFileAttributes(path.string(), SupportedFileAttributes(), HexDigest);
  ASSERT_TRUE(byName) << byName.error().message;
  EXPECT_EQ(Attributes(byName->begin(), byName->end()), read);

  const win32::OwnedHandle file = win32::OwnFile(CreateFileA(path.string().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                             nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  ASSERT_TRUE(GetFileInformationByHandle(file.get(), &info));
  char inode[32];
  std::snprintf(inode, sizeof inode, "%08lX:%08lX%08lX", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                info.nFileIndexLow);
  EXPECT_EQ(read.at(FA::kInode), inode);

  const Attributes directory = ReadAttributes(dir.path());
  EXPECT_EQ(directory.at(FA::kType), "dir");
  EXPECT_TRUE(directory.contains(FA::kOwner));
  const auto missing = ReadFileAttributes((dir.path() / "absent").string(), SupportedFileAttributes(), HexDigest);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, errc::kFileNotFound) << missing.error().message;
}

}  // namespace
}  // namespace velmora::platform
