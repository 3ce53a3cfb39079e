#pragma once
// MD5 (RFC 1321).
#include <cstdint>

#include "checksum/md4_family.h"

namespace velmora {

namespace md5 {
// The 64 steps over one block's words.
void Rounds(std::uint32_t (&s)[4], const std::uint32_t (&x)[16]);
}  // namespace md5

using Md5 = Md4FamilyDigest<&md5::Rounds>;

}  // namespace velmora
