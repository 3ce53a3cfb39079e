#pragma once
// Opening a file for the single binary pass of HashFile and HmacFile.
#include <filesystem>
#include <string>

#include "platform/stdio_file.h"

namespace velmora {

// Opens a file for binary reading; a directory does not count as openable (POSIX lets
// fopen open one, Windows does not), so neither platform hashes or seals one as if it
// were an empty file.
inline FilePtr OpenForReading(const std::string& fileName) {
  FilePtr file = OpenFile(fileName, "rb");
  std::error_code error;
  if (file && std::filesystem::is_directory(fileName, error)) file.reset();
  return file;
}

}  // namespace velmora
