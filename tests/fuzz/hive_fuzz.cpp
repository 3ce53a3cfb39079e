// SPDX-License-Identifier: Apache-2.0
// The hive parser on any text. A hive it accepts is written so that parsing the text gives
// the same hive, which is written the same again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/posix/hive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using velmora::platform::posix::ParseHive;
  using velmora::platform::posix::SerializeHive;
  constexpr std::string_view kRoot = "HKEY_LOCAL_MACHINE";
  const auto hive = ParseHive(std::string_view(reinterpret_cast<const char*>(data), size), kRoot, "fuzz input");
  if (!hive) return 0;
  const std::string written = SerializeHive(*hive);
  const auto reread = ParseHive(written, kRoot, "written hive");
  VELMORA_FUZZ_CHECK(reread.has_value());
  VELMORA_FUZZ_CHECK(SerializeHive(*reread) == written);
  return 0;
}
