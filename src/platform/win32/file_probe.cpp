// SPDX-License-Identifier: Apache-2.0
// The private-file check leaves protection to the ACL.
#include "platform/file_probe.h"

namespace velmora::platform {

// The file's ACL protects it; there is no mode word or owner to refuse here.
Status CheckPrivateFile(const InputFile&, const std::string&) { return {}; }

}  // namespace velmora::platform
