// SPDX-License-Identifier: Apache-2.0
// File attributes from the name (GetFileAttributesEx, and the reparse data of a reparse
// point) and from the open file (what its open's GetFileInformationByHandle found,
// GetSecurityInfo and its list of streams).
#include "platform/file_attributes.h"

#include "platform/win32/win32_util.h"  // windows.h first: the headers below need its types

#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/common/attribute_text.h"
#include "platform/win32/input_file_access.h"

namespace velmora::platform {

using FA = FileAttribute;

FileAttributeSet SupportedFileAttributes() {
  return {FA::kType,  FA::kLinkTarget, FA::kOwner,    FA::kMTime,  FA::kInode,
          FA::kLinks, FA::kAcl,        FA::kWinFlags, FA::kStreams};
}

FileAttributeSet DefaultFileAttributes() {
  return {FA::kType, FA::kLinkTarget, FA::kOwner, FA::kAcl, FA::kWinFlags, FA::kStreams};
}

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

template <class T>
T Field(const unsigned char* bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes + at, sizeof value);
  return value;
}

// The target a reparse point holds when it is a link: a symbolic link, or a junction,
// which redirects a name just as one does. The substitute name, the one the system
// follows (the print name is only shown, and may say anything), as UTF-8.
std::optional<std::string> LinkTarget(const std::string& path) {
  const win32::OwnedHandle link = win32::OwnFile(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                                             OPEN_EXISTING,
                                                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                                             nullptr));
  if (!link) return std::nullopt;
  std::vector<unsigned char> data(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  DWORD got = 0;
  if (!DeviceIoControl(link.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data.data(), static_cast<DWORD>(data.size()),
                       &got, nullptr))
    return std::nullopt;
  // The reparse data: its tag, its length and a reserved word, then the offset and length
  // in bytes of the substitute name in the path buffer, which begins after one more word
  // of flags in a symbolic link's data.
  constexpr std::size_t kNames = 8;
  if (got < kNames + 4) return std::nullopt;
  const auto tag = Field<DWORD>(data.data(), 0);
  std::size_t buffer = 0;
  if (tag == IO_REPARSE_TAG_SYMLINK) buffer = kNames + 12;
  else if (tag == IO_REPARSE_TAG_MOUNT_POINT) buffer = kNames + 8;
  else return std::nullopt;
  const std::size_t offset = Field<WORD>(data.data(), kNames), length = Field<WORD>(data.data(), kNames + 2);
  if (buffer + offset + length > got) return std::nullopt;
  std::wstring target(length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), data.data() + buffer + offset, target.size() * sizeof(wchar_t));
  return win32::FromWide(target, CP_UTF8);
}

const char* TypeText(DWORD attributes, bool link) {
  if (link) return "link";
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "dir" : "file";
}

// The owner and the DACL, both pointing into the descriptor.
struct Security {
  win32::OwnedSecurityDescriptor descriptor;
  PSID owner = nullptr;
  PACL dacl = nullptr;  // none: a NULL DACL, which lets everyone do anything
};

std::optional<Security> SecurityOf(HANDLE file) {
  Security security;
  if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &security.owner,
                      nullptr, &security.dacl, nullptr, security.descriptor.Receive()) != ERROR_SUCCESS)
    return std::nullopt;
  return security;
}

std::optional<std::string> SidText(PSID sid) {
  win32::Owned<char*, &LocalFree> text;
  if (sid == nullptr || !ConvertSidToStringSidA(sid, text.Receive())) return std::nullopt;
  return std::string(text.get());
}

// The DACL as a self-relative ACL holds it: its header and its entries in their order.
// The size in the header is that of the entries: room left after them grants nothing.
std::optional<std::string> DaclBytes(PACL dacl) {
  ACL_SIZE_INFORMATION size{};
  if (dacl == nullptr || !GetAclInformation(dacl, &size, sizeof size, AclSizeInformation)) return std::nullopt;
  std::string bytes(reinterpret_cast<const char*>(dacl), size.AclBytesInUse);
  const auto inUse = static_cast<WORD>(size.AclBytesInUse);
  std::memcpy(bytes.data() + offsetof(ACL, AclSize), &inUse, sizeof inUse);
  return bytes;
}

// `ticks` of 100 nanoseconds since 1601, as a FILETIME counts them.
std::string TimeText(std::int64_t ticks) {
  constexpr std::int64_t kPerSecond = 10'000'000, kBefore1970 = 116'444'736'000'000'000;
  const std::int64_t since = ticks - kBefore1970;
  std::int64_t seconds = since / kPerSecond, rest = since % kPerSecond;
  if (rest < 0) {
    seconds -= 1;
    rest += kPerSecond;
  }
  return attribute_text::TimeText(seconds, static_cast<std::uint32_t>(rest * 100));
}

std::string InodeText(std::uint64_t volume, std::uint64_t index) {
  char text[32];
  std::snprintf(text, sizeof text, "%08llX:%016llX", static_cast<unsigned long long>(volume),
                static_cast<unsigned long long>(index));
  return text;
}

std::string FlagsText(DWORD attributes) {
  std::string text;
  if (attributes & FILE_ATTRIBUTE_READONLY) text += 'R';
  if (attributes & FILE_ATTRIBUTE_HIDDEN) text += 'H';
  if (attributes & FILE_ATTRIBUTE_SYSTEM) text += 'S';
  return text;
}

// The alternate data streams, "NAME:SIZE;...", from the open file's own list (the list
// FindFirstStreamW gives by name): the unnamed stream, the file's bytes, is left out, and
// so is ":$DATA", the type every stream in the list has. Nothing when there are none, or
// when the file system keeps no streams.
std::optional<std::string> StreamsText(HANDLE file) {
  std::vector<std::uint64_t> buffer(512);  // FILE_STREAM_INFO is aligned as its 64-bit sizes
  for (;;) {
    const auto bytes = static_cast<DWORD>(buffer.size() * sizeof buffer[0]);
    if (GetFileInformationByHandleEx(file, FileStreamInfo, buffer.data(), bytes)) break;
    if (GetLastError() != ERROR_MORE_DATA) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  constexpr std::wstring_view kDataType = L":$DATA";
  std::vector<attribute_text::NamedValue> streams;
  const auto* at = reinterpret_cast<const unsigned char*>(buffer.data());
  for (;;) {
    const auto* stream = reinterpret_cast<const FILE_STREAM_INFO*>(at);
    std::wstring_view name(stream->StreamName, stream->StreamNameLength / sizeof(wchar_t));
    if (name.starts_with(L':')) name.remove_prefix(1);
    if (name.ends_with(kDataType)) name.remove_suffix(kDataType.size());
    if (!name.empty())
      streams.emplace_back(win32::FromWide(name, CP_UTF8), std::to_string(stream->StreamSize.QuadPart));
    if (stream->NextEntryOffset == 0) break;
    at += stream->NextEntryOffset;
  }
  if (streams.empty()) return std::nullopt;
  return attribute_text::JoinNamed(std::move(streams), ':');
}

}  // namespace

Result<FileAttributeValues> ReadFileAttributes(const std::string& path, FileAttributeSet wanted,
                                               const AttributeDigest& digest, const InputFile* reached) {
  WIN32_FILE_ATTRIBUTE_DATA name{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &name))
    return win32::FailWithLastError("cannot examine " + path);
  FileAttributeValues values;
  values.reserve(wanted.Size());
  const auto put = [&](FileAttribute attribute, std::string text) { values.emplace_back(attribute, std::move(text)); };
  // Only a reparse point can be a link; its data says whether it is one.
  std::optional<std::string> target;
  if ((name.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (wanted.Has(FA::kType) || wanted.Has(FA::kLinkTarget)))
    target = LinkTarget(path);
  if (wanted.Has(FA::kType)) put(FA::kType, TypeText(name.dwFileAttributes, target.has_value()));
  if (target && wanted.Has(FA::kLinkTarget)) put(FA::kLinkTarget, std::move(*target));

  const bool security = wanted.Has(FA::kOwner) || wanted.Has(FA::kAcl);
  const bool information = wanted.Has(FA::kMTime) || wanted.Has(FA::kInode) || wanted.Has(FA::kLinks) ||
                           wanted.Has(FA::kWinFlags);
  if (!security && !information && !wanted.Has(FA::kStreams)) return values;
  // The file itself: the open one (GENERIC_READ grants READ_CONTROL, which reading the
  // owner and DACL takes), else what the name reaches, opened for looking only.
  win32::OwnedHandle opened;
  if (!reached) {
    opened = win32::OwnFile(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES | (security ? READ_CONTROL : 0), kShareAll,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!opened) return values;
  }
  const HANDLE file = reached ? InputFileAccess::Handle(*reached) : opened.get();
  const std::optional<Security> descriptor = security ? SecurityOf(file) : std::nullopt;
  // The open file as its open found it, else a look at the one opened here.
  InputFileAccess::Looked looked;
  if (reached) {
    looked = InputFileAccess::LookedAt(*reached);
  } else if (BY_HANDLE_FILE_INFORMATION info{}; information && GetFileInformationByHandle(file, &info)) {
    looked = InputFileAccess::From(info);
  }

  if (descriptor && wanted.Has(FA::kOwner))
    if (auto owner = SidText(descriptor->owner)) put(FA::kOwner, std::move(*owner));
  if (looked.known && wanted.Has(FA::kMTime)) put(FA::kMTime, TimeText(looked.modified));
  if (looked.known && wanted.Has(FA::kInode)) put(FA::kInode, InodeText(looked.device, looked.inode));
  if (looked.known && wanted.Has(FA::kLinks)) put(FA::kLinks, std::to_string(looked.links));
  if (descriptor && wanted.Has(FA::kAcl))
    if (const auto dacl = DaclBytes(descriptor->dacl)) put(FA::kAcl, digest(*dacl));
  if (looked.known && wanted.Has(FA::kWinFlags)) put(FA::kWinFlags, FlagsText(looked.mode));
  if (wanted.Has(FA::kStreams))
    if (auto streams = StreamsText(file)) put(FA::kStreams, std::move(*streams));
  return values;
}

std::string AttributeForPeople(FileAttribute attribute, const std::string& text) {
  if (attribute != FileAttribute::kOwner) return text;
  PSID sid = nullptr;
  if (!ConvertStringSidToSidA(text.c_str(), &sid)) return text;
  const win32::Owned<HLOCAL, &LocalFree> owned(sid);
  char name[256], domain[256];
  DWORD nameSize = sizeof name, domainSize = sizeof domain;
  SID_NAME_USE use{};
  if (!LookupAccountSidA(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return text;
  return domainSize > 0 ? std::string(domain) + "\\" + name : std::string(name);
}

}  // namespace velmora::platform
