#include "shared/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>

#include "platform/system.h"

namespace velmora {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::string ErrnoText(int error) { return std::strerror(error); }

// A name in the same directory (so the rename stays on one volume) that a concurrent
// writer of the same file does not pick too.
std::string TemporaryNameFor(const std::string& path) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device random;
  std::string name = path + ".~";
  for (unsigned value = random(), i = 0; i < 8; ++i, value >>= 4) name.push_back(kHex[value & 0xF]);
  return name + ".tmp";
}

platform::Status WriteNewFile(const std::string& path, std::string_view bytes) {
  FilePtr file(std::fopen(path.c_str(), "wb"));
  if (!file)
    return platform::Fail(platform::errc::kAccessDenied,
                          "cannot create '" + path + "': " + ErrnoText(errno));
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
  const int writeError = errno;
  // fclose flushes; a full disk may show only here.
  const bool closed = std::fclose(file.release()) == 0;
  if (!written || !closed)
    return platform::Fail(platform::errc::kAccessDenied,
                          "cannot write '" + path + "': " + ErrnoText(written ? errno : writeError));
  return {};
}

}  // namespace

platform::Result<std::string> ReadWholeFile(const std::string& path) {
  FilePtr file(std::fopen(path.c_str(), "rb"));
  if (!file)
    return platform::Fail(platform::errc::kFileNotFound,
                          "cannot open '" + path + "': " + ErrnoText(errno));
  std::string content;
  char chunk[16384];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file.get())) > 0) content.append(chunk, got);
  if (std::ferror(file.get()))
    return platform::Fail(platform::errc::kAccessDenied, "cannot read '" + path + "'");
  return content;
}

platform::Status ReplaceFileContent(const std::string& path, std::string_view bytes) {
  const std::string temporary = TemporaryNameFor(path);
  platform::Status status = WriteNewFile(temporary, bytes);
  if (status) status = platform::ReplaceFile(temporary, path);
  if (!status) std::remove(temporary.c_str());
  return status;
}

}  // namespace velmora
