// SPDX-License-Identifier: Apache-2.0
// ShaFamily on libgcrypt, for builds without OpenSSL's libcrypto (a Windows build made
// without the one scripts/install-deps.sh cross-builds). libgcrypt 1.10 runs its SHA
// extension and AVX2/BMI2 code where the CPU has them.
#include <gcrypt.h>

#include <algorithm>
#include <new>

#include "checksum/gcrypt_init.h"
#include "checksum/sha_family.h"

namespace velmora {
namespace {

gcry_md_hd_t Handle(void* context) { return static_cast<gcry_md_hd_t>(context); }

int Algorithm(Engine engine) {
  switch (engine) {
    case Engine::kSha1: return GCRY_MD_SHA1;
    case Engine::kSha256: return GCRY_MD_SHA256;
    case Engine::kSha384: return GCRY_MD_SHA384;
    case Engine::kSha512: return GCRY_MD_SHA512;
    default: return GCRY_MD_NONE;
  }
}

gcry_md_hd_t Open(Engine engine) {
  EnsureGcryptInitialized();
  gcry_md_hd_t handle = nullptr;
  if (gcry_md_open(&handle, Algorithm(engine), 0)) throw std::bad_alloc();
  return handle;
}

// libgcrypt takes no chaining value: a message is carried on only from its start.
class FromTheStart final : public ResumedDigest {
 public:
  explicit FromTheStart(Engine engine) : sha_(engine) {}
  void Update(const unsigned char* data, std::size_t size) override { sha_.Update(data, size); }
  std::span<const unsigned char> Finish(std::array<unsigned char, 64>& out) override { return sha_.Finish(out); }

 private:
  ShaFamily sha_;
};

}  // namespace

std::unique_ptr<ResumedDigest> ResumeSha(Engine engine, std::span<const std::uint64_t>, std::uint64_t byteCount) {
  if (byteCount != 0 || Algorithm(engine) == GCRY_MD_NONE) return nullptr;
  return std::make_unique<FromTheStart>(engine);
}

ShaFamily::ShaFamily(Engine engine) : context_(Open(engine)) {}

ShaFamily::~ShaFamily() { gcry_md_close(Handle(context_)); }

void ShaFamily::Update(const unsigned char* data, std::size_t size) { gcry_md_write(Handle(context_), data, size); }

std::span<const unsigned char> ShaFamily::Finish(std::array<unsigned char, 64>& out) {
  const int algorithm = gcry_md_get_algo(Handle(context_));
  const unsigned int size = gcry_md_get_algo_dlen(algorithm);
  const unsigned char* digest = gcry_md_read(Handle(context_), algorithm);
  std::copy(digest, digest + size, out.begin());
  return {out.data(), size};
}

std::string_view ShaFamily::Library() { return "libgcrypt"; }

}  // namespace velmora
