// SPDX-License-Identifier: Apache-2.0
// ShaFamily on OpenSSL's libcrypto, whose assembly picks the fastest code the CPU runs
// (the SHA extensions for SHA-1 and SHA-256, AVX2 with BMI2 for SHA-384/512 here).
// The one-message contexts of the SHA family are deprecated, but they are the only ones
// whose chaining value and length a caller may set (ResumeSha); they run the same
// assembly as the EVP digests. (Defined before any OpenSSL header is read.)
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <new>

#include "checksum/sha_family.h"

namespace velmora {
namespace {

EVP_MD_CTX* Context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

// Fetched once: an implicit fetch on every initialisation takes a lock and a lookup,
// which costs more than hashing a small file.
const EVP_MD* Algorithm(Engine engine) {
  static const EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  static const EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  static const EVP_MD* const sha384 = EVP_MD_fetch(nullptr, "SHA384", nullptr);
  static const EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  switch (engine) {
    case Engine::kSha1: return sha1;
    case Engine::kSha256: return sha256;
    case Engine::kSha384: return sha384;
    case Engine::kSha512: return sha512;
    default: return nullptr;
  }
}

void Load(SHA_CTX& context, std::span<const std::uint64_t> words) {
  SHA_LONG* const h[] = {&context.h0, &context.h1, &context.h2, &context.h3, &context.h4};
  for (std::size_t i = 0; i < std::size(h); ++i) *h[i] = static_cast<SHA_LONG>(words[i]);
}
void Load(SHA256_CTX& context, std::span<const std::uint64_t> words) {
  for (std::size_t i = 0; i < std::size(context.h); ++i) context.h[i] = static_cast<SHA_LONG>(words[i]);
}
void Load(SHA512_CTX& context, std::span<const std::uint64_t> words) {
  for (std::size_t i = 0; i < std::size(context.h); ++i) context.h[i] = words[i];
}

// The message length in bits, as two words: low, then high.
template <class Context>
void Count(Context& context, std::uint64_t byteCount) {
  using Word = decltype(context.Nl);
  context.Nl = static_cast<Word>(byteCount << 3);
  context.Nh = static_cast<Word>(byteCount >> (8 * sizeof(Word) - 3));
}

template <class Context, int (*kInit)(Context*), int (*kUpdate)(Context*, const void*, std::size_t),
          int (*kFinal)(unsigned char*, Context*), std::size_t kDigestSize>
class LegacyResumed final : public ResumedDigest {
 public:
  LegacyResumed(std::span<const std::uint64_t> words, std::uint64_t byteCount) {
    kInit(&context_);
    Load(context_, words);
    Count(context_, byteCount);
  }
  void Update(const unsigned char* data, std::size_t size) override { kUpdate(&context_, data, size); }
  std::span<const unsigned char> Finish(std::array<unsigned char, 64>& out) override {
    kFinal(out.data(), &context_);
    return {out.data(), kDigestSize};
  }

 private:
  Context context_;
};

}  // namespace

std::unique_ptr<ResumedDigest> ResumeSha(Engine engine, std::span<const std::uint64_t> words, std::uint64_t byteCount) {
  switch (engine) {
    case Engine::kSha1:
      return std::make_unique<LegacyResumed<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final, 20>>(words, byteCount);
    case Engine::kSha256:
      return std::make_unique<LegacyResumed<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final, 32>>(words,
                                                                                                       byteCount);
    case Engine::kSha384:
      return std::make_unique<LegacyResumed<SHA512_CTX, SHA384_Init, SHA384_Update, SHA384_Final, 48>>(words,
                                                                                                       byteCount);
    case Engine::kSha512:
      return std::make_unique<LegacyResumed<SHA512_CTX, SHA512_Init, SHA512_Update, SHA512_Final, 64>>(words,
                                                                                                       byteCount);
    default:
      return nullptr;
  }
}

ShaFamily::ShaFamily(Engine engine) : context_(EVP_MD_CTX_new()) {
  const EVP_MD* algorithm = Algorithm(engine);
  if (context_ == nullptr || algorithm == nullptr || EVP_DigestInit_ex(Context(context_), algorithm, nullptr) != 1) {
    EVP_MD_CTX_free(Context(context_));
    throw std::bad_alloc();
  }
}

ShaFamily::~ShaFamily() { EVP_MD_CTX_free(Context(context_)); }

void ShaFamily::Update(const unsigned char* data, std::size_t size) { EVP_DigestUpdate(Context(context_), data, size); }

std::span<const unsigned char> ShaFamily::Finish(std::array<unsigned char, 64>& out) {
  unsigned int size = 0;
  EVP_DigestFinal_ex(Context(context_), out.data(), &size);
  return {out.data(), size};
}

std::string_view ShaFamily::Library() { return "OpenSSL libcrypto"; }

}  // namespace velmora
