// Large pages through madvise(MADV_HUGEPAGE), for the whole 2 MiB pages inside the buffer.
#include "platform/memory_hint.h"

#include <sys/mman.h>

#include <cstdint>

namespace velmora::platform {

void PreferLargePages(void* buffer, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kLargePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t first = (start + kLargePage - 1) & ~(kLargePage - 1), end = (start + bytes) & ~(kLargePage - 1);
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)bytes;
#endif
}

}  // namespace velmora::platform
