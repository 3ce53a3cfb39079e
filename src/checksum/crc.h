// SPDX-License-Identifier: Apache-2.0
#pragma once
// The 16-bit cyclic checks of slots 0, 1 and 12. Each Update takes the running
// register (start with 0xFFFF) and returns it after `size` more bytes; complement the
// final register to get the check value. Update picks the carry-less multiplication
// path when the CPU has it; the two paths give identical registers.
#include <cstddef>
#include <cstdint>

namespace velmora::crc {

inline constexpr std::uint16_t kInitial16 = 0xFFFF;

// CRC-16/USB: polynomial 0x8005 reflected (0xA001).
std::uint16_t UpdateUsb(std::uint16_t reg, const unsigned char* data, std::size_t size);
// CRC-16/GENIBUS: polynomial 0x1021, most significant bit first.
std::uint16_t UpdateGenibus(std::uint16_t reg, const unsigned char* data, std::size_t size);
// CRC-16/X-25: polynomial 0x1021 reflected (0x8408).
std::uint16_t UpdateX25(std::uint16_t reg, const unsigned char* data, std::size_t size);

// The two paths, exposed so that they can be checked against each other.
namespace portable {
std::uint16_t UpdateUsb(std::uint16_t reg, const unsigned char* data, std::size_t size);
std::uint16_t UpdateGenibus(std::uint16_t reg, const unsigned char* data, std::size_t size);
std::uint16_t UpdateX25(std::uint16_t reg, const unsigned char* data, std::size_t size);
}  // namespace portable

namespace clmul {
// True when this CPU runs the functions below; they must not be called otherwise.
bool Available();
std::uint16_t UpdateUsb(std::uint16_t reg, const unsigned char* data, std::size_t size);
std::uint16_t UpdateGenibus(std::uint16_t reg, const unsigned char* data, std::size_t size);
std::uint16_t UpdateX25(std::uint16_t reg, const unsigned char* data, std::size_t size);
}  // namespace clmul

}  // namespace velmora::crc
