#pragma once
// Cuts a byte stream into the fixed-size blocks of a block digest: whole blocks are
// handed straight from the input, only a block split across calls is copied.
#include <algorithm>
#include <cstddef>
#include <cstring>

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

}  // namespace velmora
