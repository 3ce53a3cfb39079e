// SPDX-License-Identifier: Apache-2.0
#pragma once
// GOST R 34.11-94 with the test parameter S-boxes, 256-bit result.
#include <array>
#include <cstddef>
#include <cstdint>

#include "checksum/block_buffer.h"

namespace velmora {

class GostR3411_94 {
 public:
  static constexpr std::size_t kDigestSize = 32;
  using Digest = std::array<unsigned char, kDigestSize>;

  GostR3411_94() { Reset(); }
  void Reset();
  void Update(const unsigned char* data, std::size_t size);
  // The eight 32-bit words of the final hash value, first word first, each least
  // significant byte first. Call Reset() before hashing again.
  Digest Finish();

 private:
  using Words = std::array<std::uint32_t, 8>;  // a 256-bit value, least significant word first
  void Compress(const Words& block);
  void AddToSum(const Words& block);
  void HashBlock(const unsigned char* block);

  Words hash_;
  Words sum_;
  std::uint64_t bitCount_;
  BlockBuffer<32> buffer_;
};

}  // namespace velmora
