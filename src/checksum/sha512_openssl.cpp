// Sha512Family on OpenSSL's libcrypto, whose assembly picks the fastest code the CPU
// runs (AVX2 with BMI2 here).
#include <openssl/evp.h>

#include <new>

#include "checksum/sha512_family.h"

namespace velmora {
namespace {

EVP_MD_CTX* Context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

// Fetched once: an implicit fetch on every initialisation takes a lock and a lookup,
// which costs more than hashing a small file.
const EVP_MD* Algorithm(Engine engine) {
  static const EVP_MD* const sha384 = EVP_MD_fetch(nullptr, "SHA384", nullptr);
  static const EVP_MD* const sha512 = EVP_MD_fetch(nullptr, "SHA512", nullptr);
  return engine == Engine::kSha384 ? sha384 : sha512;
}

}  // namespace

Sha512Family::Sha512Family(Engine engine) : context_(EVP_MD_CTX_new()) {
  const EVP_MD* algorithm = Algorithm(engine);
  if (context_ == nullptr || algorithm == nullptr || EVP_DigestInit_ex(Context(context_), algorithm, nullptr) != 1) {
    EVP_MD_CTX_free(Context(context_));
    throw std::bad_alloc();
  }
}

Sha512Family::~Sha512Family() { EVP_MD_CTX_free(Context(context_)); }

void Sha512Family::Update(const unsigned char* data, std::size_t size) {
  EVP_DigestUpdate(Context(context_), data, size);
}

std::span<const unsigned char> Sha512Family::Finish(std::array<unsigned char, 64>& out) {
  unsigned int size = 0;
  EVP_DigestFinal_ex(Context(context_), out.data(), &size);
  return {out.data(), size};
}

std::string_view Sha512Family::Library() { return "OpenSSL libcrypto"; }

}  // namespace velmora
