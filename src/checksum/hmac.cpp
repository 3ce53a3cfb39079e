// SPDX-License-Identifier: Apache-2.0
// The seal computation: keyed SHA-1 over a file or a byte string, rendered as 40
// characters. Seals made by other programs with the same key must keep verifying, so
// every departure from textbook HMAC below is deliberate and must stay.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/hash_manager.h"
#include "checksum/seal_computation.h"
#include "checksum/sha_family.h"
#include "checksum/text_form.h"
#include "platform/input_file.h"
#include "platform/stdio_file.h"

namespace velmora {
namespace {

constexpr std::size_t kKeyAreaSize = 2048;
constexpr std::size_t kBlockSize = 64;
constexpr std::size_t kDigestSize = 20;

using Digest = std::array<unsigned char, kDigestSize>;

// The bytes before the first zero byte, the whole range when it holds none. The key,
// the inner prefix and the outer input are all cut this way.
std::string_view UpToFirstZero(std::string_view bytes) {
  return bytes.substr(0, bytes.find('\0'));
}

class Sha1 {
 public:
  void Feed(std::string_view bytes) { sha_.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()); }
  Digest Finish() {
    std::array<unsigned char, 64> out;
    const std::span<const unsigned char> digest = sha_.Finish(out);
    Digest result{};
    std::copy(digest.begin(), digest.end(), result.begin());
    return result;
  }

 private:
  ShaFamily sha_{Engine::kSha1};
};

struct PadBlocks {
  std::array<char, kBlockSize> inner;
  std::array<char, kBlockSize> outer;
};

PadBlocks MakePads(std::string_view key) {
  const std::string_view k = UpToFirstZero(key);
  // Only a key longer than the whole 2048-byte area is replaced by its digest; one of
  // 65..2048 bytes is simply cut to the 64-byte block.
  std::vector<char> keyArea(kKeyAreaSize, '\0');
  if (k.size() > kKeyAreaSize) {
    Sha1 sha;
    sha.Feed(k);
    const Digest d = sha.Finish();
    std::memcpy(keyArea.data(), d.data(), d.size());
  } else {
    std::memcpy(keyArea.data(), k.data(), k.size());
  }
  PadBlocks pads{};
  for (std::size_t i = 0; i < kBlockSize; ++i) {
    pads.inner[i] = static_cast<char>(keyArea[i] ^ 0x36);
    pads.outer[i] = static_cast<char>(keyArea[i] ^ 0x5C);
  }
  return pads;
}

// A key byte equal to 0x36 puts a zero byte into the inner pad; only the bytes before
// it are hashed.
void FeedInnerPrefix(Sha1& inner, const PadBlocks& pads) {
  inner.Feed(UpToFirstZero(std::string_view(pads.inner.data(), pads.inner.size())));
}

// Each byte takes a field of width two, right-aligned and space-filled, upper-case hex.
void AppendSealText(const Digest& digest, std::string& sealText) {
  for (unsigned char byte : digest) AppendPaddedHexByte(sealText, byte);
}

// The outer input (outer pad, then the inner digest) is cut at its first zero byte, so
// a zero inside the inner digest drops the digest bytes from there on.
void FinishSeal(const PadBlocks& pads, const Digest& innerDigest, std::string& sealText) {
  std::array<char, kBlockSize + kDigestSize> outerInput{};
  std::memcpy(outerInput.data(), pads.outer.data(), kBlockSize);
  std::memcpy(outerInput.data() + kBlockSize, innerDigest.data(), kDigestSize);
  Sha1 outer;
  outer.Feed(UpToFirstZero(std::string_view(outerInput.data(), outerInput.size())));
  AppendSealText(outer.Finish(), sealText);
}

}  // namespace

struct SealComputation::State {
  explicit State(std::string_view key) : pads(MakePads(key)) { FeedInnerPrefix(inner, pads); }
  PadBlocks pads;
  Sha1 inner;
};

SealComputation::SealComputation(std::string_view key) : state_(std::make_unique<State>(key)) {}
SealComputation::~SealComputation() = default;
SealComputation::SealComputation(SealComputation&&) noexcept = default;
SealComputation& SealComputation::operator=(SealComputation&&) noexcept = default;

void SealComputation::Feed(std::string_view bytes) { state_->inner.Feed(bytes); }

void SealComputation::Finish(std::string& sealText) {
  FinishSeal(state_->pads, state_->inner.Finish(), sealText);
  state_.reset();
}

int CHashManager::HmacFile(const std::string& fileName, std::string_view key,
                           std::string& sealText) {
  auto file = platform::InputFile::Open(fileName);
  if (!file) return 1;
  SealComputation seal(key);
  // A read error ends the data as the end of the file does; the bytes before it count.
  std::vector<char> chunk(kReadChunkSize);
  while (const std::size_t got = file->Read(reinterpret_cast<unsigned char*>(chunk.data()), chunk.size()))
    seal.Feed(std::string_view(chunk.data(), got));
  seal.Finish(sealText);
  return 0;
}

bool CHashManager::HmacBytes(std::string_view data, std::string_view key, std::string& sealText,
                             const std::atomic<bool>* stop) {
  // A piece takes about a millisecond to hash, so a stop is heard at once even in a list
  // of hundreds of megabytes.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  SealComputation seal(key);
  while (!data.empty()) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return false;
    const std::size_t piece = std::min(data.size(), kPiece);
    seal.Feed(data.substr(0, piece));
    data.remove_prefix(piece);
  }
  seal.Finish(sealText);
  return true;
}

}  // namespace velmora
