// SPDX-License-Identifier: Apache-2.0
#pragma once
// The seal computation of CHashManager::HmacBytes fed a piece at a time, for content that
// is written out as it is produced and never held whole.
#include <memory>
#include <string>
#include <string_view>

namespace velmora {

class SealComputation {
 public:
  // `key` is used up to its first zero byte, as HmacBytes uses it.
  explicit SealComputation(std::string_view key);
  ~SealComputation();
  SealComputation(SealComputation&&) noexcept;
  SealComputation& operator=(SealComputation&&) noexcept;

  // The next bytes of the content.
  void Feed(std::string_view bytes);
  // Appends the 40-character seal text of everything fed: what HmacBytes gives for the
  // pieces joined. The computation is spent.
  void Finish(std::string& sealText);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace velmora
