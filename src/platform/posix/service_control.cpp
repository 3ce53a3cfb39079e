// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/service_control.h"

#include "platform/posix/hive_store.h"
#include "platform/posix/registry.h"
#include "platform/posix/service_state.h"

namespace velmora::platform::posix {
namespace {

constexpr std::uint32_t kServiceWin32OwnProcess = 0x10;
constexpr std::uint32_t kErrorControlNormal = 1;

// Checks the name before it becomes part of a key path; a backslash in it would otherwise lead to
// a deeper key than the service's own.
Result<std::vector<std::string>> ServiceKeyParts(std::string_view name) {
  if (auto ok = CheckServiceName(name); !ok) return std::unexpected(ok.error());
  return SplitKeyPath(ServiceKeyPath(name));
}

}  // namespace

Status PosixServiceControl::Install(const ServiceConfig& config) {
  auto path = ServiceKeyParts(config.name);
  if (!path) return std::unexpected(path.error());
  if (config.imagePath.empty())
    return Fail(errc::kInvalidParameter, "service " + config.name + " needs an image path");
  return ModifyHive(RootKey::LocalMachine, [&](HiveKey& hive) -> Status {
    // The test and the creation work on the same hive in one callback, so installing over an
    // existing service leaves its values as they were.
    if (FindKey(hive, *path) != nullptr)
      return Fail(errc::kServiceExists, "service " + config.name + " is already installed");
    HiveKey& key = CreateKey(hive, *path);
    key.SetValue(DwordValue("Type", kServiceWin32OwnProcess));
    key.SetValue(DwordValue("Start", static_cast<std::uint32_t>(config.startType)));
    key.SetValue(DwordValue("ErrorControl", kErrorControlNormal));
    key.SetValue(TextValue("ImagePath", RegType::ExpandSz, config.imagePath));
    key.SetValue(TextValue("DisplayName", RegType::Sz, config.displayName));
    key.SetValue(TextValue("ObjectName", RegType::Sz, "LocalSystem"));
    return {};
  });
}

// Takes away the registry key and leaves the state record alone, which belongs to the running
// host.
Status PosixServiceControl::Uninstall(std::string_view name) {
  auto path = ServiceKeyParts(name);
  if (!path) return std::unexpected(path.error());
  return ModifyHive(RootKey::LocalMachine, [&](HiveKey& hive) -> Status {
    if (!RemoveKey(hive, *path))
      return Fail(errc::kServiceDoesNotExist, "service " + std::string(name) + " is not installed");
    return {};
  });
}

// Goes from manager to service to status, and an error names the stage that failed, so the caller
// knows how far the query came.
std::expected<ServiceState, ServiceQueryError> PosixServiceControl::QueryState(std::string_view name) {
  const auto fail = [](ServiceQueryStage stage, std::uint32_t code) {
    return std::unexpected(ServiceQueryError{stage, code});
  };
  // The manager's database is the HKEY_LOCAL_MACHINE hive: unreadable means the manager
  // cannot be opened; absent means no service is installed.
  if (auto readable = CheckHiveAccess(RootKey::LocalMachine, RegAccess::Read);
      !readable && readable.error().code != errc::kFileNotFound)
    return fail(ServiceQueryStage::OpenManager, readable.error().code);
  if (auto ok = CheckServiceName(name); !ok) return fail(ServiceQueryStage::OpenService, ok.error().code);
  auto key = PosixRegistry().Open(RootKey::LocalMachine, ServiceKeyPath(name), RegAccess::Read, false);
  if (!key) {
    const std::uint32_t code = key.error().code;
    return fail(ServiceQueryStage::OpenService,
                code == errc::kFileNotFound ? errc::kServiceDoesNotExist : code);
  }
  // An installed service that has no state record is a success here and reads as Stopped.
  auto state = ReadServiceState(name);
  if (!state) return fail(ServiceQueryStage::QueryStatus, state.error().code);
  return *state;
}

}  // namespace velmora::platform::posix
