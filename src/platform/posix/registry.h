// SPDX-License-Identifier: Apache-2.0
#pragma once
// The registry emulated with REGEDIT4 hive files (see hive_store.h). A key object holds
// only its root, path and access; each call looks at the hive as it is now (parsed once
// per version of the file) or rewrites it, so a key deleted by another process reports
// kKeyDeleted (1018) on later calls, as a Windows handle does.
#include "platform/registry.h"

namespace velmora::platform::posix {

class PosixRegistry final : public Registry {
 public:
  Result<std::unique_ptr<RegistryKey>> Open(RootKey root, std::string_view subKey,
                                            RegAccess access, bool create) override;
  Status DeleteKey(RootKey root, std::string_view subKey) override;
};

}  // namespace velmora::platform::posix
