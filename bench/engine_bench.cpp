// SPDX-License-Identifier: Apache-2.0
// Our own MD4, MD5 and GOST R 34.11-94, and the build's SHA family engine, beside
// libgcrypt's, in one process on the same bytes in 16 KiB pieces: the measurement behind
// the engine each of those slots uses. The vector lanes of MD5 and SHA-512 (many files
// on one core) run over the same bytes cut into one share per lane. --benchmark_enable_random_interleaving=true
// --benchmark_repetitions=N evens out a machine that drifts.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "checksum/gcrypt_init.h"
#include "checksum/gost.h"
#include "checksum/md4.h"
#include "checksum/md5.h"
#include "checksum/sha_family.h"
#include "checksum/sha512_lanes.h"
#include "checksum/word_lanes.h"

namespace {

// The loops below hand over whole pieces with no case for a shorter last one, so the size of
// Data() must stay a multiple of this: 16 << 20 bytes make exactly 1024 pieces of 16384. With any
// remainder the last call would read past the end of the vector.
constexpr std::size_t kPiece = 16384;

// Built on the first call and kept until exit. Each benchmark calls this before its timing loop,
// so filling the vector is never timed, and the fixed seed gives every run the same bytes.
const std::vector<unsigned char>& Data() {
  static const std::vector<unsigned char> data = [] {
    std::vector<unsigned char> bytes(16 << 20);
    std::mt19937 rng(7);
    for (unsigned char& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
  }();
  return data;
}

// Digest needs a default constructor, Update(pointer, size) and Finish(). A new object is made for
// each pass, so its set-up counts in the time, as opening a handle does in Libgcrypt.
template <class Digest>
void Own(benchmark::State& state) {
  const auto& data = Data();
  for (auto _ : state) {
    Digest digest;
    for (std::size_t at = 0; at < data.size(); at += kPiece) digest.Update(data.data() + at, kPiece);
    // Using the result keeps the compiler from dropping the hashing as dead code.
    benchmark::DoNotOptimize(digest.Finish());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void Libgcrypt(benchmark::State& state, int algorithm) {
  // Done ahead of the loop, so the library's one-time set-up stays out of the measurement.
  velmora::EnsureGcryptInitialized();
  const auto& data = Data();
  for (auto _ : state) {
    gcry_md_hd_t md;
    if (gcry_md_open(&md, algorithm, 0)) {
      state.SkipWithError("gcry_md_open failed");
      return;
    }
    for (std::size_t at = 0; at < data.size(); at += kPiece) gcry_md_write(md, data.data() + at, kPiece);
    // gcry_md_read finalizes the digest and returns a pointer into the handle's own memory, so it
    // has to come before gcry_md_close.
    benchmark::DoNotOptimize(gcry_md_read(md, algorithm));
    gcry_md_close(md);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

void ShaEngine(benchmark::State& state, velmora::Engine engine) {
  const auto& data = Data();
  // 64 bytes hold the longest digest registered for this function, that of SHA-512.
  std::array<unsigned char, 64> out;
  for (auto _ : state) {
    velmora::ShaFamily digest(engine);
    for (std::size_t at = 0; at < data.size(); at += kPiece) digest.Update(data.data() + at, kPiece);
    benchmark::DoNotOptimize(digest.Finish(out));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// Every lane busy with its own share of the data, as when a worker hashes that many
// files side by side.
template <class States, std::size_t kLanes, std::size_t kBlock, class Compress>
void Lanes(benchmark::State& state, bool available, Compress compress) {
  // Lane benchmarks are registered on every CPU; this check turns an unsupported one into a
  // reported skip before any vector instruction runs.
  if (!available) {
    state.SkipWithError("this CPU runs no lanes");
    return;
  }
  const auto& data = Data();
  // The lane count must divide the data and the block size must divide a share, or the tail goes
  // unhashed while still being counted below. With 16 lanes and 64-byte blocks, a share is
  // 1,048,576 bytes, or 16,384 blocks.
  const std::size_t share = data.size() / kLanes;
  std::uint32_t offsets[kLanes];
  // Offsets count from the start of the data and stay below 16 MiB, well within 32 bits.
  for (std::size_t i = 0; i < kLanes; ++i) offsets[i] = static_cast<std::uint32_t>(i * share);
  for (auto _ : state) {
    // No padding or length block follows, so this times compression alone and the states are not
    // finished digests.
    States states{};
    compress(states, data.data(), offsets, share / kBlock);
    benchmark::DoNotOptimize(states);
  }
  // Counts the bytes of all lanes together, which makes the rate comparable with the one-stream
  // benchmarks.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}

// MD5 (Code = Md5Lanes), SHA-1 (Sha1Lanes) or SHA-256 (Sha256Lanes) lanes on `isa`.
template <class Code>
void WordLanes(benchmark::State& state, velmora::LaneIsa isa) {
  Lanes<typename Code::States, Code::kLanes, Code::kBlock>(
      state, Code::Runs(isa), [isa](auto& states, auto* base, auto& offsets, std::size_t blocks) {
        Code::Compress(isa, states, base, offsets, 0xFFFF, blocks);
      });
}

void Sha512Lanes(benchmark::State& state) {
  namespace lanes = velmora::sha512_lanes;
  Lanes<lanes::States, lanes::kLanes, lanes::kBlock>(
      state, lanes::Available(), [](auto& states, auto* base, auto& offsets, std::size_t blocks) {
        lanes::Compress(states, base, offsets, 0xFF, blocks);
      });
}

// The part of a name before the slash groups rivals: --benchmark_filter=^md5/ runs our MD5,
// libgcrypt's and the lanes together.
BENCHMARK(Sha512Lanes)->Name("sha512/own-lanes")->Unit(benchmark::kMillisecond);
BENCHMARK(Own<velmora::Md4>)->Name("md4/own")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libgcrypt, md4, GCRY_MD_MD4)->Name("md4/libgcrypt")->Unit(benchmark::kMillisecond);
BENCHMARK(Own<velmora::Md5>)->Name("md5/own")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libgcrypt, md5, GCRY_MD_MD5)->Name("md5/libgcrypt")->Unit(benchmark::kMillisecond);
BENCHMARK(Own<velmora::GostR3411_94>)->Name("gost/own")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libgcrypt, gost, GCRY_MD_GOSTR3411_94)->Name("gost/libgcrypt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libgcrypt, sha1, GCRY_MD_SHA1)->Name("sha1/libgcrypt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libgcrypt, sha256, GCRY_MD_SHA256)->Name("sha256/libgcrypt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libgcrypt, sha384, GCRY_MD_SHA384)->Name("sha384/libgcrypt")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Libgcrypt, sha512, GCRY_MD_SHA512)->Name("sha512/libgcrypt")->Unit(benchmark::kMillisecond);

// The variable exists for its initializer, which runs before main and so registers these in time.
// Two instruction sets by three algorithms give six benchmarks.
const bool kWordLanesRegistered = [] {
  for (const auto& [isa, name] : {std::pair{velmora::LaneIsa::kAvx512, "avx512"}, std::pair{velmora::LaneIsa::kAvx2, "avx2"}}) {
    benchmark::RegisterBenchmark((std::string("md5/own-lanes-") + name).c_str(), WordLanes<velmora::Md5Lanes>, isa)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("sha1/own-lanes-") + name).c_str(), WordLanes<velmora::Sha1Lanes>, isa)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("sha256/own-lanes-") + name).c_str(), WordLanes<velmora::Sha256Lanes>, isa)
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

// Named after the library the build's engine runs on.
const bool kEngineRegistered = [] {
  // Library() is called during static initialization, so it must not rely on globals of other
  // source files that may not be initialized yet.
  for (const auto& [name, engine] :
       {std::pair{"sha1", velmora::Engine::kSha1}, std::pair{"sha256", velmora::Engine::kSha256},
        std::pair{"sha384", velmora::Engine::kSha384}, std::pair{"sha512", velmora::Engine::kSha512}})
    benchmark::RegisterBenchmark((std::string(name) + "/engine:" + std::string(velmora::ShaFamily::Library())).c_str(),
                                 ShaEngine, engine)
        ->Unit(benchmark::kMillisecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
