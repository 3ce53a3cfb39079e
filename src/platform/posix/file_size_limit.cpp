// SPDX-License-Identifier: Apache-2.0
#include "platform/file_size_limit.h"

#include <csignal>

namespace velmora::platform {

// Ignores SIGXFSZ for the whole process, so an oversized write fails with EFBIG instead of killing
// it.
void FailWritesBeyondFileSizeLimit() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace velmora::platform
