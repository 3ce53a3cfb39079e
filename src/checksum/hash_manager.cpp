// SPDX-License-Identifier: Apache-2.0
#include "checksum/hash_manager.h"

#include <gcrypt.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "checksum/crc.h"
#include "checksum/gcrypt_init.h"
#include "checksum/gost.h"
#include "checksum/haval.h"
#include "checksum/md4.h"
#include "checksum/md5.h"
#include "checksum/sha_family.h"
#include "checksum/slots.h"
#include "checksum/text_form.h"
#include "platform/stdio_file.h"

namespace velmora {
namespace {

constexpr std::size_t kEngineCount = static_cast<std::size_t>(Engine::kNone) + 1;

// The libgcrypt algorithm behind an engine, GCRY_MD_NONE for the others.
// GCRY_MD_TIGER (not TIGER1) yields each 64-bit word most significant byte first,
// which is the order Tiger texts are written in. GOST, MD4 and MD5 are our own: they
// run faster than libgcrypt's (GOST about twice, MD4 and MD5 some 5 to 10 % faster;
// bench/engine_bench). The SHA family goes to ShaFamily, which uses OpenSSL where the
// build has it.
int GcryptAlgorithm(Engine engine) {
  switch (engine) {
    case Engine::kCrc32: return GCRY_MD_CRC32;
    case Engine::kTiger: return GCRY_MD_TIGER;
    default: return GCRY_MD_NONE;
  }
}

constexpr Engine kShaEngines[] = {Engine::kSha1, Engine::kSha256, Engine::kSha384, Engine::kSha512};

// Where an engine of kShaEngines sits in it.
constexpr std::size_t ShaIndex(Engine engine) {
  return static_cast<std::size_t>(engine) - static_cast<std::size_t>(Engine::kSha1);
}
constexpr bool ShaEnginesFollowOneAnother() {
  for (std::size_t i = 0; i < std::size(kShaEngines); ++i)
    if (ShaIndex(kShaEngines[i]) != i) return false;
  return true;
}
static_assert(ShaEnginesFollowOneAnother(), "the SHA engines follow one another in Engine");

}  // namespace

// The running computations of one HashFile call, for the enabled slots only. Slots
// that share an engine (2 and 13) share one computation.
struct CHashManager::State {
  explicit State(const bool (&enabled)[kSlotCount]) {
    for (const SlotInfo& info : kSlots)
      if (enabled[info.slot]) active[static_cast<std::size_t>(info.engine)] = true;
    for (Engine e : kShaEngines)
      if (Active(e)) sha[ShaIndex(e)].emplace(e);
    for (std::size_t e = 0; e < kEngineCount; ++e) {
      const int algorithm = GcryptAlgorithm(static_cast<Engine>(e));
      if (!active[e] || algorithm == GCRY_MD_NONE) continue;
      if (!digests) OpenDigests();
      if (gcry_error_t err = gcry_md_enable(digests, algorithm))
        throw std::runtime_error(std::string("libgcrypt refuses digest ") + gcry_md_algo_name(algorithm) +
                                 ": " + gcry_strerror(err));
    }
  }
  ~State() {
    if (digests) gcry_md_close(digests);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  bool Active(Engine engine) const { return active[static_cast<std::size_t>(engine)]; }

  void Feed(const unsigned char* data, std::size_t size) {
    if (Active(Engine::kCrc16Usb)) usb = crc::UpdateUsb(usb, data, size);
    if (Active(Engine::kCrc16Genibus)) genibus = crc::UpdateGenibus(genibus, data, size);
    if (Active(Engine::kCrc16X25)) x25 = crc::UpdateX25(x25, data, size);
    if (Active(Engine::kByteCount)) byteCount += static_cast<std::uint32_t>(size);
    if (Active(Engine::kGost)) gost.Update(data, size);
    if (Active(Engine::kHaval)) haval.Update(data, size);
    if (Active(Engine::kMd4)) md4.Update(data, size);
    if (Active(Engine::kMd5)) md5.Update(data, size);
    for (std::optional<ShaFamily>& digest : sha)
      if (digest) digest->Update(data, size);
    if (digests) gcry_md_write(digests, data, size);
  }

  // Finishes the slot's computation and adds its text: numeric forms replace `text`,
  // digest forms append to it.
  void Render(const SlotInfo& info, std::string& text) {
    switch (info.form) {
      case TextForm::kNothing: return;
      case TextForm::kNumeric: text = NumericText(Result(info.engine, scratch)); return;
      case TextForm::kDigest: AppendDigestGroups(text, Result(info.engine, scratch)); return;
    }
  }

 private:
  void OpenDigests() {
    EnsureGcryptInitialized();
    if (gcry_md_open(&digests, GCRY_MD_NONE, 0)) throw std::bad_alloc();
  }

  static std::span<const unsigned char> Complemented16(std::uint16_t reg, unsigned char* out) {
    const std::uint16_t value = static_cast<std::uint16_t>(~reg);
    out[0] = static_cast<unsigned char>(value >> 8);
    out[1] = static_cast<unsigned char>(value);
    return {out, 2};
  }

  template <std::size_t kSize>
  static std::span<const unsigned char> CopyOut(const std::array<unsigned char, kSize>& digest,
                                                std::array<unsigned char, 64>& out) {
    static_assert(kSize <= 64);
    std::copy(digest.begin(), digest.end(), out.begin());
    return {out.data(), kSize};
  }

  // The result bytes in the order they are written.
  std::span<const unsigned char> Result(Engine engine, std::array<unsigned char, 64>& out) {
    switch (engine) {
      case Engine::kCrc16Usb: return Complemented16(usb, out.data());
      case Engine::kCrc16Genibus: return Complemented16(genibus, out.data());
      case Engine::kCrc16X25: return Complemented16(x25, out.data());
      case Engine::kByteCount:
        for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>(byteCount >> (24 - 8 * i));
        return {out.data(), 4};
      case Engine::kGost: return CopyOut(gost.Finish(), out);
      case Engine::kHaval: return CopyOut(haval.Finish(), out);
      case Engine::kMd4: return CopyOut(md4.Finish(), out);
      case Engine::kMd5: return CopyOut(md5.Finish(), out);
      case Engine::kSha1:
      case Engine::kSha256:
      case Engine::kSha384:
      case Engine::kSha512: return sha[ShaIndex(engine)]->Finish(out);
      case Engine::kNone: return {};
      default: {
        // libgcrypt's CRC-32 result is the value most significant byte first.
        const int algorithm = GcryptAlgorithm(engine);
        return {gcry_md_read(digests, algorithm), gcry_md_get_algo_dlen(algorithm)};
      }
    }
  }

  bool active[kEngineCount] = {};
  std::uint16_t usb = crc::kInitial16;
  std::uint16_t genibus = crc::kInitial16;
  std::uint16_t x25 = crc::kInitial16;
  std::uint32_t byteCount = 0;
  GostR3411_94 gost;
  Haval256Pass5 haval;
  Md4 md4;
  Md5 md5;
  std::optional<ShaFamily> sha[std::size(kShaEngines)];
  gcry_md_hd_t digests = nullptr;
  std::array<unsigned char, 64> scratch{};  // the bytes of our own results while rendered
};

CHashManager::CHashManager() { SetAllAlgorithms(true); }

CHashManager::~CHashManager() = default;

void CHashManager::SetAllAlgorithms(bool enabled) {
  for (bool& flag : enabled_) flag = enabled;
}

bool CHashManager::SetAlgorithm(std::int32_t slot, bool enabled) {
  if (slot < 0 || slot >= static_cast<std::int32_t>(kSlotCount)) return false;
  enabled_[slot] = enabled;
  return true;
}

bool CHashManager::Aborted() const {
  return AbortFlag.load(std::memory_order_relaxed) ||
         (followedAbortFlag_ != nullptr && followedAbortFlag_->load(std::memory_order_relaxed));
}

void CHashManager::SelectOnly(std::int32_t slot) {
  SetAllAlgorithms(false);
  (void)SetAlgorithm(slot, true);
}

int CHashManager::HashFile(const std::string& fileName, std::string& text) {
  auto file = platform::InputFile::Open(fileName);
  if (!file) return 1;
  HashInput(*file, text);
  return 0;
}

void CHashManager::HashInput(platform::InputFile& file, std::string& text) {
  HashChunks([&](unsigned char* buffer, std::size_t capacity) { return file.Read(buffer, capacity); }, text);
}

void CHashManager::HashStream(std::FILE* stream, std::string& text) {
  bool ended = false;
  HashChunks(
      [&](unsigned char* buffer, std::size_t capacity) -> std::size_t {
        if (ended) return 0;
        const std::size_t got = std::fread(buffer, 1, capacity, stream);
        // A short read is the end of the data, whether end of file or a read error.
        ended = got != capacity;
        return got;
      },
      text);
}

template <class ReadChunk>
void CHashManager::HashChunks(ReadChunk read, std::string& text) {
  State state(enabled_);
  std::array<unsigned char, kReadChunkSize> buffer;
  for (;;) {
    const std::size_t got = read(buffer.data(), buffer.size());
    // A stop request discards the chunk just read: the text covers what came before.
    if (got == 0 || Aborted()) break;
    state.Feed(buffer.data(), got);
  }
  text.assign(1, '0');
  for (std::int32_t slot : kRenderOrder)
    if (enabled_[slot]) state.Render(kSlots[slot], text);
}

}  // namespace velmora
