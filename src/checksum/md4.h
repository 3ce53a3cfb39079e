#pragma once
// MD4 (RFC 1320).
#include <cstdint>

#include "checksum/md4_family.h"

namespace velmora {

namespace md4 {
// The 48 steps over one block's words.
void Rounds(std::uint32_t (&s)[4], const std::uint32_t (&x)[16]);
}  // namespace md4

using Md4 = Md4FamilyDigest<&md4::Rounds>;

}  // namespace velmora
