// SPDX-License-Identifier: Apache-2.0
#pragma once
// Plumbing shared by our block digests: cutting a byte stream into blocks (whole
// blocks are handed straight from the input, only a block split across calls is
// copied), little-endian words, and the MD4/MD5 padding.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace velmora {

template <std::size_t kBlockSize>
class BlockBuffer {
 public:
  // Calls compress(const unsigned char* block) for every completed block.
  template <class Compress>
  void Feed(const unsigned char* data, std::size_t size, Compress&& compress) {
    if (size == 0) return;
    if (buffered_ > 0) {
      const std::size_t take = std::min(size, kBlockSize - buffered_);
      std::memcpy(block_ + buffered_, data, take);
      buffered_ += take;
      data += take;
      size -= take;
      if (buffered_ < kBlockSize) return;
      compress(static_cast<const unsigned char*>(block_));
      buffered_ = 0;
    }
    for (; size >= kBlockSize; data += kBlockSize, size -= kBlockSize) compress(data);
    if (size > 0) std::memcpy(block_, data, size);
    buffered_ = size;
  }

  // The bytes of the block begun but not completed.
  const unsigned char* pending() const { return block_; }
  std::size_t pendingSize() const { return buffered_; }

  // Forgets and wipes the pending bytes.
  void Clear() {
    std::memset(block_, 0, sizeof block_);
    buffered_ = 0;
  }

 private:
  unsigned char block_[kBlockSize];
  std::size_t buffered_ = 0;
};

// Reads words.size() 32-bit words stored least significant byte first.
inline void LoadLittleEndianWords(const unsigned char* p, std::span<std::uint32_t> words) {
  for (std::uint32_t& word : words) {
    word = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
    p += 4;
  }
}

// Writes the words least significant byte first.
inline void StoreLittleEndianWords(std::span<const std::uint32_t> words, unsigned char* out) {
  for (std::uint32_t word : words)
    for (int b = 0; b < 4; ++b) *out++ = static_cast<unsigned char>(word >> (8 * b));
}

// The padding of MD4 and MD5 with 64-byte blocks: 0x80, zeros up to 56 mod 64, then the
// message length in bits, least significant byte first; fed through update(p, n).
template <class Update>
void PadWithLittleEndianLength(std::uint64_t byteCount, std::size_t pending, Update&& update) {
  const std::uint64_t bits = byteCount * 8;
  unsigned char padding[64 + 8] = {0x80};
  const std::size_t zeros = (64 + 55 - pending) % 64;
  for (int i = 0; i < 8; ++i) padding[1 + zeros + i] = static_cast<unsigned char>(bits >> (8 * i));
  update(static_cast<const unsigned char*>(padding), 1 + zeros + 8);
}

}  // namespace velmora
