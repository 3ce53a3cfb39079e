// The read probe over CreateFileA; the private-file check leaves protection to the ACL.
#include "platform/file_probe.h"

#include "platform/win32/win32_util.h"

namespace velmora::platform {

Status ProbeReadable(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    return Fail(errc::kAccessDenied, "cannot open " + path + ": is a directory");
  const HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) return win32::FailWithLastError("cannot open " + path);
  const win32::OwnedHandle file(opened);
  return {};
}

// The file's ACL protects it; there is no mode word to refuse here.
Status CheckPrivateFile(const std::string&) { return {}; }

}  // namespace velmora::platform
