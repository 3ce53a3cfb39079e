#include "shared/file_io.h"

#include <algorithm>
#include <array>
#include <new>

#include "platform/memory_hint.h"
#include "platform/stdio_file.h"

namespace velmora {
namespace {

// The most one read puts straight into a file's content.
constexpr std::size_t kDirectReadBytes = std::size_t{1} << 20;

std::unexpected<platform::Error> TooLarge(const std::string& path, std::uint64_t maxBytes) {
  return platform::Fail(platform::errc::kFileTooLarge,
                        "cannot read " + path + ": larger than the " + ByteSizeText(maxBytes) + " such a file may hold");
}

}  // namespace

platform::Result<std::string> ReadWholeFile(platform::InputFile& file, const std::string& path,
                                            std::uint64_t maxBytes) {
  if (file.size() > maxBytes) return TooLarge(path, maxBytes);
  std::string content;
  try {
    // Sized once from the file's length, so a large file is never held twice while the
    // string grows. The length is a hint only: what is read is what the open file holds.
    const auto expected = static_cast<std::size_t>(file.size());
    content.reserve(expected);
    platform::PreferLargePages(content.data(), expected);
    // Up to that length straight into the string, in large reads; then through a chunk,
    // which finds the end (or what the file gained since) without growing the string.
    while (content.size() < expected) {
      const std::size_t before = content.size(), want = std::min(expected - before, kDirectReadBytes);
      std::size_t got = 0;
      content.resize_and_overwrite(before + want, [&](char* data, std::size_t) {
        got = file.Read(reinterpret_cast<unsigned char*>(data) + before, want);
        return before + got;
      });
      if (got == 0) break;
    }
    std::array<unsigned char, kReadChunkSize> chunk;
    while (content.size() <= maxBytes) {
      const std::uint64_t room = maxBytes + 1 - content.size();
      const std::size_t got = file.Read(chunk.data(), room < chunk.size() ? static_cast<std::size_t>(room) : chunk.size());
      if (got == 0) break;
      content.append(reinterpret_cast<const char*>(chunk.data()), got);
    }
  } catch (const std::bad_alloc&) {
    return platform::Fail(platform::errc::kNotEnoughMemory,
                          "cannot read " + path + ": not enough memory to hold its " +
                              ByteSizeText(std::max<std::uint64_t>(file.size(), content.size())));
  }
  if (file.failed()) return platform::Fail(platform::errc::kAccessDenied, "cannot read " + path + ": a read failed");
  if (content.size() > maxBytes) return TooLarge(path, maxBytes);
  return content;
}

platform::Result<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes) {
  auto file = platform::InputFile::OpenRegular(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return ReadWholeFile(*file, path, maxBytes);
}

std::string ByteSizeText(std::uint64_t bytes) {
  constexpr struct {
    std::uint64_t size;
    const char* unit;
  } kUnits[] = {{std::uint64_t{1} << 30, " GiB"}, {std::uint64_t{1} << 20, " MiB"}, {std::uint64_t{1} << 10, " KiB"}};
  for (const auto& unit : kUnits)
    if (bytes >= unit.size && bytes % unit.size == 0) return std::to_string(bytes / unit.size) + unit.unit;
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace velmora
