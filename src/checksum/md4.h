// SPDX-License-Identifier: Apache-2.0
#pragma once
// MD4 (RFC 1320).
#include <cstdint>

#include "checksum/md4_family.h"

namespace velmora {

namespace md4 {
// Adds one 64-byte block to the running state.
void Compress(std::uint32_t (&state)[4], const unsigned char* block);
}  // namespace md4

using Md4 = Md4FamilyDigest<&md4::Compress>;

}  // namespace velmora
