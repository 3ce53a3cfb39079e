// SPDX-License-Identifier: Apache-2.0
#pragma once
// MD5 (RFC 1321).
#include <cstdint>

#include "checksum/md4_family.h"

namespace velmora {

namespace md5 {
// Adds one 64-byte block to the running state.
void Compress(std::uint32_t (&state)[4], const unsigned char* block);
}  // namespace md5

using Md5 = Md4FamilyDigest<&md5::Compress>;

}  // namespace velmora
