// SPDX-License-Identifier: Apache-2.0
#pragma once
// SHA-1, SHA-256, SHA-384 and SHA-512 (FIPS 180-4) through one library for the whole
// family: OpenSSL's libcrypto where CMake found it, else libgcrypt (bench/engine_bench
// measures both side by side). Which one a build uses is fixed in src/checksum/CMakeLists.txt.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "checksum/resumed_digest.h"
#include "checksum/slots.h"

namespace velmora {

class ShaFamily {
 public:
  // `engine` is Engine::kSha1, kSha256, kSha384 or kSha512. Throws std::bad_alloc when the
  // library cannot make a context.
  explicit ShaFamily(Engine engine);
  ~ShaFamily();
  ShaFamily(const ShaFamily&) = delete;
  ShaFamily& operator=(const ShaFamily&) = delete;

  void Update(const unsigned char* data, std::size_t size);
  // The digest (20, 32, 48 or 64 bytes), written into `out`. Call once.
  std::span<const unsigned char> Finish(std::array<unsigned char, 64>& out);

  // The library behind this build's engine, for benchmark output.
  static std::string_view Library();

 private:
  void* context_;  // the library's own context type
};

// `engine`'s message carried on from the chaining value `words` (5 words for SHA-1, 8 for
// the others) reached after `byteCount` bytes, a whole number of blocks. Nothing where this
// build's library cannot start from a chaining value: libgcrypt starts only a message's
// beginning (byteCount 0, `words` the algorithm's initial value).
std::unique_ptr<ResumedDigest> ResumeSha(Engine engine, std::span<const std::uint64_t> words, std::uint64_t byteCount);

}  // namespace velmora
