// SPDX-License-Identifier: Apache-2.0
#pragma once
// libgcrypt must be initialised exactly once per process before any of its digest
// functions is used; every user in this library calls EnsureGcryptInitialized() first.

namespace velmora {

// Thread-safe and idempotent: checks the library version, disables secure memory
// (only public digests are computed, no secret keys need locked pages) and marks
// initialisation finished.
void EnsureGcryptInitialized();

}  // namespace velmora
