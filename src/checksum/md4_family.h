// SPDX-License-Identifier: Apache-2.0
#pragma once
// MD4 and MD5 share their running state (four 32-bit words and a byte count), the
// cutting into 64-byte blocks, the padding and the output; only the compression of one
// block differs, and that is the template argument.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "checksum/block_buffer.h"

namespace velmora {

// Adds one 64-byte block to the state: the rounds(s, x) of the member run over a copy
// `s` of the state with the block's sixteen words `x`. Each member's compression
// function calls this where its rounds are visible, so they inline into one loop.
template <class Rounds>
inline void CompressMd4FamilyBlock(std::uint32_t (&state)[4], const unsigned char* block, Rounds&& rounds) {
  std::uint32_t x[16];
  LoadLittleEndianWords(block, x);
  std::uint32_t s[4] = {state[0], state[1], state[2], state[3]};
  rounds(s, x);
  for (int i = 0; i < 4; ++i) state[i] += s[i];
}

using Md4FamilyCompress = void (*)(std::uint32_t (&state)[4], const unsigned char* block);

template <Md4FamilyCompress kCompress>
class Md4FamilyDigest {
 public:
  static constexpr std::size_t kDigestSize = 16;
  using Digest = std::array<unsigned char, kDigestSize>;

  Md4FamilyDigest() { Reset(); }
  // Carries on a message from `state`, reached after `byteCount` bytes, a whole number of
  // blocks.
  Md4FamilyDigest(const std::uint32_t (&state)[4], std::uint64_t byteCount) : byteCount_(byteCount) {
    std::copy(state, state + 4, state_);
  }

  static constexpr std::uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

  void Reset() {
    std::copy(kInitialState, kInitialState + 4, state_);
    byteCount_ = 0;
    buffer_.Clear();
  }

  void Update(const unsigned char* data, std::size_t size) {
    byteCount_ += size;
    buffer_.Feed(data, size, [this](const unsigned char* block) { kCompress(state_, block); });
  }

  // The standard's digest bytes. Call Reset() before hashing again.
  Digest Finish() {
    PadWithLittleEndianLength(byteCount_, buffer_.pendingSize(),
                              [this](const unsigned char* p, std::size_t n) { Update(p, n); });
    Digest digest;
    StoreLittleEndianWords(state_, digest.data());
    return digest;
  }

 private:
  std::uint32_t state_[4];
  std::uint64_t byteCount_;
  BlockBuffer<64> buffer_;
};

}  // namespace velmora
