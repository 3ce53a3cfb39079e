// SPDX-License-Identifier: Apache-2.0
#include "shared/seal_key.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "platform/file_probe.h"
#include "platform/input_file.h"
#include "shared/config.h"
#include "shared/file_io.h"

namespace velmora {
namespace {

// An editor's final line end is not part of the key.
void StripOneLineEnd(std::string& key) {
  if (key.ends_with("\r\n")) key.resize(key.size() - 2);
  else if (key.ends_with('\n')) key.pop_back();
}

std::unexpected<platform::Error> Refuse(const std::string& path, const std::string& reason) {
  return platform::Fail(platform::errc::kInvalidParameter,
                        "seal key file '" + path + "' refused: " + reason);
}

// Once per process: the service loads its key on every tick.
void WarnOfShortKey(const std::string& path, std::size_t size) {
  static std::atomic<bool> warned{false};
  if (warned.exchange(true)) return;
  std::cerr << "warning: the seal key in " << path << " is " << size << " bytes long, shorter than "
            << kShortKeyBytes << "; a new one is made with: velmora keygen --force\n";
}

// Where the packages install the programs and their key (src/shared/CMakeLists.txt);
// empty where the key lies beside the programs.
constexpr std::string_view kInstalledKeyFile = VELMORA_INSTALLED_KEY_FILE;
constexpr std::string_view kInstalledProgramDirectories[] = {VELMORA_INSTALLED_BINDIR, VELMORA_INSTALLED_SBINDIR};

bool IsInstalledProgramDirectory(std::string_view directory) {
  return !kInstalledKeyFile.empty() && std::ranges::find(kInstalledProgramDirectories, directory) !=
                                           std::ranges::end(kInstalledProgramDirectories);
}

}  // namespace

std::string DefaultSealKeyFile(const std::string& programDirectory) {
  // An installed program's own directory is the system's, shared with every other
  // program: its key lives with the system's configuration instead.
  if (IsInstalledProgramDirectory(programDirectory)) return std::string(kInstalledKeyFile);
  return JoinPath(programDirectory, kSealKeyFileName);
}

std::string SealKeyLookupText() {
  std::string text = std::string("the file named by ") + kSealKeyFileVariable + ", else ";
  if (!kInstalledKeyFile.empty())
    text += std::string(kInstalledKeyFile) + " for a program installed in " +
            std::string(kInstalledProgramDirectories[0]) + " or " + std::string(kInstalledProgramDirectories[1]) +
            ", else ";
  return text + kSealKeyFileName + " in the program's directory";
}

std::string SealKeyFilePath(const std::optional<std::string>& explicitFile,
                            const std::string& programDirectory) {
  if (explicitFile) return *explicitFile;
  const char* fromEnvironment = std::getenv(kSealKeyFileVariable);
  if (fromEnvironment && *fromEnvironment) return fromEnvironment;
  return DefaultSealKeyFile(programDirectory);
}

// The messages name the file and the reason, never any byte of the key.
platform::Result<std::string> LoadSealKey(const std::optional<std::string>& explicitFile,
                                          const std::string& programDirectory) {
  const std::string path = SealKeyFilePath(explicitFile, programDirectory);
  auto file = platform::InputFile::OpenRegular(path);
  if (!file) {
    // Only the default can surprise a person; say how to choose another.
    const bool fallback = !explicitFile && path == DefaultSealKeyFile(programDirectory);
    return platform::Fail(file.error().code,
                          "cannot read seal key: " + file.error().message +
                              (fallback ? std::string(" (name the key file with ") +
                                              kSealKeyFileVariable + ")"
                                        : std::string()));
  }
  // Checked through the handle the key is then read from: the bytes are those of the
  // file found private.
  if (auto privacy = platform::CheckPrivateFile(*file, path); !privacy)
    return platform::Fail(privacy.error().code, "seal key refused: " + privacy.error().message);
  auto key = ReadWholeFile(*file, path, kMaxSealKeyBytes);
  if (!key) return platform::Fail(key.error().code, "cannot read seal key: " + key.error().message);
  StripOneLineEnd(*key);
  if (key->empty()) return Refuse(path, "the key is empty");
  if (key->find('\0') != std::string::npos)
    return Refuse(path, "the key holds a zero byte");
  if (key->size() < kShortKeyBytes) WarnOfShortKey(path, key->size());
  return key;
}

}  // namespace velmora
