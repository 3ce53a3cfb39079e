#pragma once
// The descriptor an InputFile reads through, for the backend's calls on the open file.
#include "platform/input_file.h"

namespace velmora::platform {

struct NativeHandle {
  static int Of(const InputFile& file) { return static_cast<int>(file.handle_); }
};

}  // namespace velmora::platform
