// SPDX-License-Identifier: Apache-2.0
#include "platform/file_size_limit.h"

namespace velmora::platform {

// A write beyond a quota or a full disk already fails as a write here.
void FailWritesBeyondFileSizeLimit() {}

}  // namespace velmora::platform
