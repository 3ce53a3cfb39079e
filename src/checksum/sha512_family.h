#pragma once
// SHA-384 and SHA-512 (FIPS 180-4) through the fastest implementation the build links:
// OpenSSL's libcrypto where CMake found it, else libgcrypt (bench/engine_bench measures
// both side by side). Which one a build uses is fixed in src/checksum/CMakeLists.txt.
#include <array>
#include <cstddef>
#include <span>
#include <string_view>

#include "checksum/slots.h"

namespace velmora {

class Sha512Family {
 public:
  // `engine` is Engine::kSha384 or Engine::kSha512. Throws std::bad_alloc when the
  // library cannot make a context.
  explicit Sha512Family(Engine engine);
  ~Sha512Family();
  Sha512Family(const Sha512Family&) = delete;
  Sha512Family& operator=(const Sha512Family&) = delete;

  void Update(const unsigned char* data, std::size_t size);
  // The digest (48 or 64 bytes), written into `out`. Call once.
  std::span<const unsigned char> Finish(std::array<unsigned char, 64>& out);

  // The library behind this build's engine, for benchmark output.
  static std::string_view Library();

 private:
  void* context_;  // the library's own context type
};

}  // namespace velmora
