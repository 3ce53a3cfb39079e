// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one owner of a C stream: closed on every path out of the scope that opened it.
#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>

namespace velmora {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// How many bytes every whole-file reader asks a stream for at a time.
inline constexpr std::size_t kReadChunkSize = 16384;

// fopen with the owner attached; empty when the file cannot be opened (errno says why).
inline FilePtr OpenFile(const std::string& path, const char* mode) {
  return FilePtr(std::fopen(path.c_str(), mode));
}

}  // namespace velmora
