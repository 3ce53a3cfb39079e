// SPDX-License-Identifier: Apache-2.0
#pragma once
// HAVAL with 5 passes and a 256-bit fingerprint (version 1).
#include <array>
#include <cstddef>
#include <cstdint>

#include "checksum/block_buffer.h"

namespace velmora {

class Haval256Pass5 {
 public:
  static constexpr std::size_t kDigestSize = 32;
  using Digest = std::array<unsigned char, kDigestSize>;

  Haval256Pass5() { Reset(); }
  void Reset();
  void Update(const unsigned char* data, std::size_t size);
  // The fingerprint words first to last, each least significant byte first. The state
  // is zeroed afterwards; call Reset() before hashing again.
  Digest Finish();

 private:
  void Compress(const unsigned char* block);

  std::uint32_t state_[8];
  std::uint64_t byteCount_;
  BlockBuffer<128> buffer_;
};

}  // namespace velmora
