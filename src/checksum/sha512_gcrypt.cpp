// Sha512Family on libgcrypt, for builds without OpenSSL's libcrypto (a Windows build
// made without the one scripts/install-deps.sh cross-builds). libgcrypt 1.10 runs its
// AVX2/BMI2 assembly where the CPU has them.
#include <gcrypt.h>

#include <algorithm>
#include <new>

#include "checksum/gcrypt_init.h"
#include "checksum/sha512_family.h"

namespace velmora {
namespace {

gcry_md_hd_t Handle(void* context) { return static_cast<gcry_md_hd_t>(context); }

int Algorithm(Engine engine) { return engine == Engine::kSha384 ? GCRY_MD_SHA384 : GCRY_MD_SHA512; }

gcry_md_hd_t Open(Engine engine) {
  EnsureGcryptInitialized();
  gcry_md_hd_t handle = nullptr;
  if (gcry_md_open(&handle, Algorithm(engine), 0)) throw std::bad_alloc();
  return handle;
}

}  // namespace

Sha512Family::Sha512Family(Engine engine) : context_(Open(engine)) {}

Sha512Family::~Sha512Family() { gcry_md_close(Handle(context_)); }

void Sha512Family::Update(const unsigned char* data, std::size_t size) { gcry_md_write(Handle(context_), data, size); }

std::span<const unsigned char> Sha512Family::Finish(std::array<unsigned char, 64>& out) {
  const int algorithm = gcry_md_get_algo(Handle(context_));
  const unsigned int size = gcry_md_get_algo_dlen(algorithm);
  const unsigned char* digest = gcry_md_read(Handle(context_), algorithm);
  std::copy(digest, digest + size, out.begin());
  return {out.data(), size};
}

std::string_view Sha512Family::Library() { return "libgcrypt"; }

}  // namespace velmora
