// SPDX-License-Identifier: Apache-2.0
// A service program for the host tests. Run by the SCM it hosts its one service (an
// own-process service, so the SCM does not match the name), writes "execute" to
// <program>.state when its routine starts and "stopped" once a stop arrived, then takes
// two seconds to wind down so the SCM sees STOP_PENDING with rising checkpoints. With a
// file <program>.throw present, the routine throws instead and the program appends the
// host's error message to the state file. Its exit code is the host's error code.
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/paths.h"
#include "platform/platform.h"

int main() {
  using namespace velmora::platform;
  const std::string stateFile = ModuleFileName() + ".state";
  const bool fail = std::filesystem::exists(ModuleFileName() + ".throw");
  auto platform = CreatePlatform();
  auto status = platform->serviceHost->Run("VelmoraHostTest", [&](StopSignal& stop) {
    std::ofstream state(stateFile, std::ios::binary | std::ios::trunc);
    state << "execute\n" << std::flush;
    if (fail) throw std::runtime_error("planned failure");
    stop.Wait();
    state << "stopped\n" << std::flush;
    std::this_thread::sleep_for(std::chrono::seconds(2));
  });
  if (!status && fail) std::ofstream(stateFile, std::ios::binary | std::ios::app) << status.error().message << "\n";
  return status ? 0 : static_cast<int>(status.error().code);
}
