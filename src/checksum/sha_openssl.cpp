// ShaFamily on OpenSSL's libcrypto, whose assembly picks the fastest code the CPU runs
// (the SHA extensions for SHA-1 and SHA-256, AVX2 with BMI2 for SHA-384/512 here).
#include <openssl/evp.h>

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

}  // namespace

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
