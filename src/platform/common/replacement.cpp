#include "platform/common/replacement.h"

#include <cstdio>

#include "platform/hex.h"
#include "platform/system.h"

namespace velmora::platform {
namespace replacement {
namespace {

constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kRandomDigits = 16;
// Each attempt draws 64 fresh bits, so only names taken on purpose collide.
constexpr int kNameAttempts = 8;

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

}  // namespace

PathParts SplitPath(const std::string& path) {
  const std::size_t cut = path.find_last_of(PathSeparators());
  if (cut == std::string::npos) return {{}, path};
  return {path.substr(0, cut + 1), path.substr(cut + 1)};
}

std::string TemporaryFileName(std::string_view targetName, std::uint64_t random) {
  std::string name = "." + std::string(targetName) + ".";
  for (int shift = 60; shift >= 0; shift -= 4) name += HexDigit(static_cast<unsigned>(random >> shift));
  return name + std::string(kSuffix);
}

bool IsTemporaryFileNameOf(std::string_view candidate, std::string_view targetName) {
  const std::size_t prefix = targetName.size() + 2;  // the leading dot, the name, a dot
  if (candidate.size() != prefix + kRandomDigits + kSuffix.size()) return false;
  if (candidate[0] != '.' || candidate.substr(1, targetName.size()) != targetName ||
      candidate[prefix - 1] != '.' || !candidate.ends_with(kSuffix))
    return false;
  for (char c : candidate.substr(prefix, kRandomDigits))
    if (!IsHexDigit(c)) return false;
  return true;
}

}  // namespace replacement

Status WriteFileAtomically(const std::string& path, std::string_view bytes) {
  using namespace replacement;
  const PathParts parts = SplitPath(path);
  RemoveStaleTemporaries(parts);
  // A taken name (a concurrent writer's temporary file, or anything planted there) is
  // never opened or removed: another random name is drawn instead.
  for (int attempt = 1;; ++attempt) {
    const auto random = RandomBits();
    if (!random) return std::unexpected(random.error());
    const std::string temporary = parts.directory + TemporaryFileName(parts.name, *random);
    Status written = WriteStagedFile(temporary, path, bytes);
    if (!written && written.error().code == errc::kFileExists && attempt < kNameAttempts) continue;
    if (!written) return written;
    Status renamed = CommitStagedFile(temporary, path);
    if (!renamed) std::remove(temporary.c_str());
    return renamed;
  }
}

}  // namespace velmora::platform
