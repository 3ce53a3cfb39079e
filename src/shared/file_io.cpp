#include "shared/file_io.h"

#include <cerrno>
#include <cstring>

#include "platform/stdio_file.h"

namespace velmora {

platform::Result<std::string> ReadWholeFile(const std::string& path) {
  FilePtr file = OpenFile(path, "rb");
  if (!file)
    return platform::Fail(platform::errc::kFileNotFound,
                          "cannot open '" + path + "': " + std::strerror(errno));
  std::string content;
  char chunk[kReadChunkSize];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) content.append(chunk, got);
  if (std::ferror(file.get()))
    return platform::Fail(platform::errc::kAccessDenied, "cannot read '" + path + "'");
  return content;
}

}  // namespace velmora
