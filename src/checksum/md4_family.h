#pragma once
// MD4 and MD5 share their running state (four 32-bit words and a byte count), the
// cutting into 64-byte blocks, the padding and the output; only the rounds that mix one
// block's sixteen words into the state differ, and they are the template argument.
#include <array>
#include <cstddef>
#include <cstdint>

#include "checksum/block_buffer.h"

namespace velmora {

// Runs the rounds over a copy `s` of the state with the block's words `x`.
using Md4FamilyRounds = void (*)(std::uint32_t (&s)[4], const std::uint32_t (&x)[16]);

template <Md4FamilyRounds kRounds>
class Md4FamilyDigest {
 public:
  static constexpr std::size_t kDigestSize = 16;
  using Digest = std::array<unsigned char, kDigestSize>;

  Md4FamilyDigest() { Reset(); }

  void Reset() {
    state_[0] = 0x67452301;
    state_[1] = 0xefcdab89;
    state_[2] = 0x98badcfe;
    state_[3] = 0x10325476;
    byteCount_ = 0;
    buffer_.Clear();
  }

  void Update(const unsigned char* data, std::size_t size) {
    byteCount_ += size;
    buffer_.Feed(data, size, [this](const unsigned char* block) { Compress(block); });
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
  void Compress(const unsigned char* block) {
    std::uint32_t x[16];
    LoadLittleEndianWords(block, x);
    std::uint32_t s[4] = {state_[0], state_[1], state_[2], state_[3]};
    kRounds(s, x);
    for (int i = 0; i < 4; ++i) state_[i] += s[i];
  }

  std::uint32_t state_[4];
  std::uint64_t byteCount_;
  BlockBuffer<64> buffer_;
};

}  // namespace velmora
