// SPDX-License-Identifier: Apache-2.0
#include "checksum/gcrypt_init.h"

#include <gcrypt.h>

#include <mutex>

namespace velmora {

void EnsureGcryptInitialized() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Another component of the process may already have initialised the library.
    if (gcry_control(GCRYCTL_INITIALIZATION_FINISHED_P)) return;
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
  });
}

}  // namespace velmora
