// SPDX-License-Identifier: Apache-2.0
// Throughput of CHashManager::HashFile per slot on one large file in the page cache
// (16 KiB reads, one thread). VELMORA_BENCH_MIB sets the file size (default 256).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "checksum/hash_manager.h"
#include "checksum/slots.h"

namespace {

namespace fs = std::filesystem;

std::uintmax_t BenchFileSize() {
  const char* mib = std::getenv("VELMORA_BENCH_MIB");
  return std::uintmax_t{mib ? std::strtoul(mib, nullptr, 10) : 256} << 20;
}

// A file of pseudo-random bytes in a fresh temporary directory, read once so that it
// sits in the page cache; removed at exit.
class BenchFile {
 public:
  BenchFile() : dir_(fs::temp_directory_path() / ("velmora_bench_" + std::to_string(std::random_device{}()))) {
    fs::create_directories(dir_);
    path_ = (dir_ / "data.bin").string();
    std::ofstream out(path_, std::ios::binary);
    std::mt19937_64 rng(42);
    std::vector<std::uint64_t> block(1 << 17);
    for (std::uintmax_t written = 0; written < BenchFileSize(); written += block.size() * 8) {
      for (std::uint64_t& word : block) word = rng();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    out.close();
    std::ifstream warm(path_, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    while (warm.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
    }
  }
  ~BenchFile() { fs::remove_all(dir_); }
  const std::string& path() const { return path_; }

 private:
  fs::path dir_;
  std::string path_;
};

const BenchFile& File() {
  static const BenchFile file;
  return file;
}

void HashFileWithSlot(benchmark::State& state, std::int32_t slot) {
  const std::string& path = File().path();
  velmora::CHashManager manager;
  manager.SetAllAlgorithms(false);
  manager.SetAlgorithm(slot, true);
  std::string text;
  for (auto _ : state) {
    if (manager.HashFile(path, text) != 0) state.SkipWithError("cannot open the benchmark file");
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(path)));
}

const bool kRegistered = [] {
  for (const velmora::SlotInfo& info : velmora::kSlots)
    benchmark::RegisterBenchmark(("HashFile/" + std::to_string(info.slot) + "_" + std::string(info.name)).c_str(),
                                 HashFileWithSlot, info.slot)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
