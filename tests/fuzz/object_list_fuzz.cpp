// The object list reader on any bytes. Whatever it reads, the list maker's writer writes
// so that the reader gives the same entries again.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "lists/object_list.h"
#include "lists/object_list_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<velmora::vtvitem> items;
  const auto read = velmora::ReadObjectItems(std::string_view(reinterpret_cast<const char*>(data), size), items);
  if (!read) {
    VELMORA_FUZZ_CHECK(items.empty());
    return 0;
  }
  std::vector<velmora::vtvitem> reread;
  VELMORA_FUZZ_CHECK(velmora::ReadObjectItems(velmora::RenderObjectList(items), reread).has_value());
  VELMORA_FUZZ_CHECK(reread == items);
  return 0;
}
