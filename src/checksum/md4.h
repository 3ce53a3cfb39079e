#pragma once
// MD4 (RFC 1320).
#include <array>
#include <cstddef>
#include <cstdint>

#include "checksum/block_buffer.h"

namespace velmora {

class Md4 {
 public:
  static constexpr std::size_t kDigestSize = 16;
  using Digest = std::array<unsigned char, kDigestSize>;

  Md4() { Reset(); }
  void Reset();
  void Update(const unsigned char* data, std::size_t size);
  // The standard's digest bytes. Call Reset() before hashing again.
  Digest Finish();

 private:
  void Compress(const unsigned char* block);

  std::uint32_t state_[4];
  std::uint64_t byteCount_;
  BlockBuffer<64> buffer_;
};

}  // namespace velmora
