// SPDX-License-Identifier: Apache-2.0
// What reading a file's attributes costs beside opening it, over a tree of small files
// in the page cache (VELMORA_BENCH_FILES of them, 100,000 unless told; 1,000 a directory),
// one thread: OpenRegular alone, then with the default and with every attribute read
// through the open file, and both read by name without one. Each iteration walks the
// whole tree; the items are files.
#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "checksum/gcrypt_init.h"
#include "platform/file_attributes.h"
#include "platform/hex.h"

namespace {

namespace fs = std::filesystem;
using velmora::platform::FileAttributeSet;
using velmora::platform::InputFile;

std::size_t FileCount() {
  const char* count = std::getenv("VELMORA_BENCH_FILES");
  return count ? std::strtoul(count, nullptr, 10) : 100'000;
}

// The tree, made once in a fresh temporary directory and removed at exit.
class Tree {
 public:
  Tree() : root_(fs::temp_directory_path() / ("velmora_attr_bench_" + std::to_string(std::random_device{}()))) {
    for (std::size_t i = 0; i < FileCount(); ++i) {
      const fs::path dir = root_ / ("d" + std::to_string(i / 1000));
      if (i % 1000 == 0) fs::create_directories(dir);
      paths_.push_back((dir / ("f" + std::to_string(i))).string());
      std::ofstream(paths_.back(), std::ios::binary) << "small file " << i << '\n';
    }
  }
  ~Tree() { fs::remove_all(root_); }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  fs::path root_;
  std::vector<std::string> paths_;
};

const Tree& Files() {
  static const Tree tree;
  return tree;
}

std::string Sha256(std::string_view bytes) {
  unsigned char digest[32];
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest, bytes.data(), bytes.size());
  return velmora::HexText(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

enum class Way { kOpenOnly, kThroughOpenFile, kByName };

void ReadAttributes(benchmark::State& state, Way way, FileAttributeSet wanted) {
  velmora::EnsureGcryptInitialized();
  const auto& paths = Files().paths();
  for (auto _ : state) {
    for (const std::string& path : paths) {
      if (way == Way::kByName) {
        auto values = velmora::platform::ReadFileAttributes(path, wanted, Sha256);
        if (!values) state.SkipWithError(values.error().message.c_str());
        benchmark::DoNotOptimize(values);
        continue;
      }
      auto file = InputFile::OpenRegular(path);
      if (!file) state.SkipWithError(file.error().message.c_str());
      if (way == Way::kThroughOpenFile) {
        auto values = velmora::platform::ReadFileAttributes(path, wanted, Sha256, &*file);
        benchmark::DoNotOptimize(values);
      }
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * paths.size()));
}

const bool kRegistered = [] {
  const FileAttributeSet defaults = velmora::platform::DefaultFileAttributes();
  const FileAttributeSet all = velmora::platform::SupportedFileAttributes();
  const auto add = [](const char* name, Way way, FileAttributeSet wanted) {
    benchmark::RegisterBenchmark(name, ReadAttributes, way, wanted)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  add("OpenRegular", Way::kOpenOnly, {});
  add("OpenRegular+Attributes/default", Way::kThroughOpenFile, defaults);
  add("OpenRegular+Attributes/all", Way::kThroughOpenFile, all);
  add("AttributesByName/default", Way::kByName, defaults);
  add("AttributesByName/all", Way::kByName, all);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
