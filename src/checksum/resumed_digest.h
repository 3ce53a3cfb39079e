// SPDX-License-Identifier: Apache-2.0
#pragma once
// The rest of a message whose first blocks were compressed elsewhere: vector lanes hand a
// message on to a one-message engine when too few of them are busy to pay.
#include <array>
#include <cstddef>
#include <span>

namespace velmora {

class ResumedDigest {
 public:
  virtual ~ResumedDigest() = default;
  virtual void Update(const unsigned char* data, std::size_t size) = 0;
  // The digest, written into `out`. Call once.
  virtual std::span<const unsigned char> Finish(std::array<unsigned char, 64>& out) = 0;
};

}  // namespace velmora
