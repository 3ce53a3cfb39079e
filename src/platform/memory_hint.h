#pragma once
// A hint for a large buffer about to be filled: where the system offers large pages, the
// buffer is backed by them, so that filling it takes a page fault per 2 MiB rather than
// per 4 KiB. Nothing else changes, whether the hint is taken or not.
#include <cstddef>

namespace velmora::platform {

void PreferLargePages(void* buffer, std::size_t bytes);

}  // namespace velmora::platform
