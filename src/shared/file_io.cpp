#include "shared/file_io.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/stdio_file.h"

namespace velmora {

platform::Result<std::string> ReadWholeFile(const std::string& path) {
  FilePtr file = OpenFile(path, "rb");
  if (!file)
    return platform::Fail(platform::errc::kFileNotFound,
                          "cannot open '" + path + "': " + std::strerror(errno));
  std::string content;
  // Sized once from the file's length, so a large file is never held twice while the
  // string grows. The length is a hint only: what is read is what the open file holds.
  std::error_code noLength;
  const std::uintmax_t length = std::filesystem::file_size(path, noLength);
  if (!noLength && length < content.max_size()) content.reserve(static_cast<std::size_t>(length));
  char chunk[kReadChunkSize];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) content.append(chunk, got);
  if (std::ferror(file.get()))
    return platform::Fail(platform::errc::kAccessDenied, "cannot read '" + path + "'");
  return content;
}

}  // namespace velmora
