// SPDX-License-Identifier: Apache-2.0
// The seal check on any pair of files. The input is split at its first byte's value into
// the sealed file and its seal file, both written to a private directory, because the seal
// reader works on file names. A seal matches exactly when the seal file holds the 40
// characters computed over the sealed bytes, and the bytes handed back are those on disk.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "checksum/hash_manager.h"
#include "fuzz_check.h"
#include "shared/seal.h"

namespace {

constexpr std::string_view kKey = "fuzz-seal-key";

// A private directory for the two files, removed when the process ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    std::string dir = (std::filesystem::temp_directory_path() / "velmora-seal-fuzz-XXXXXX").string();
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    dir_ = dir;
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  std::string File(const char* name) const { return (dir_ / name).string(); }

 private:
  std::filesystem::path dir_;
};

void Write(const std::string& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = std::min<std::size_t>(data[0], rest.size());
  const std::string_view content = rest.substr(0, split), seal = rest.substr(split);
  static const ScratchDirectory scratch;
  static const std::string file = scratch.File("list.xml");
  Write(file, content);
  Write(velmora::SealFileName(file), seal);

  velmora::CHashManager hasher;
  const velmora::SealedFile sealed = velmora::ReadSealedFile(hasher, file, kKey);
  VELMORA_FUZZ_CHECK(sealed.fileRead);
  VELMORA_FUZZ_CHECK(sealed.content == content);
  VELMORA_FUZZ_CHECK(sealed.computedSeal.size() == 40);
  VELMORA_FUZZ_CHECK(sealed.Matches() == (seal == sealed.computedSeal));
  VELMORA_FUZZ_CHECK((sealed.sealFile == velmora::SealFileStatus::Read) == (seal.size() == 40));
  VELMORA_FUZZ_CHECK(velmora::VerifySeal(hasher, file, kKey) == sealed.result);
  return 0;
}
