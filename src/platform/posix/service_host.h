// SPDX-License-Identifier: Apache-2.0
#pragma once
// Runs a service in the foreground (as systemd expects of a Type=simple unit): records
// StartPending, then Running, in the emulated SCM, runs `execute` on its own thread, turns
// SIGTERM and SIGINT into a stop request (recording StopPending), and removes the record
// once `execute` has returned. One host per process; a second host of the same service
// name on the machine is refused with 1056 while the first runs.
#include "platform/service_control.h"

namespace velmora::platform::posix {

class PosixServiceHost final : public ServiceHost {
 public:
  Status Run(const std::string& name, const std::function<void(StopSignal&)>& execute) override;
};

}  // namespace velmora::platform::posix
