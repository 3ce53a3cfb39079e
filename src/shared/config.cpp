#include "shared/config.h"

#include <algorithm>

#include "platform/paths.h"
#include "shared/ordered_work.h"

namespace velmora {
namespace {

using platform::RegAccess;
using platform::RootKey;

std::unexpected<platform::Error> ValueError(std::string_view action, std::string_view valueName,
                                            const platform::Error& cause) {
  return platform::Fail(cause.code, std::string(action) + " registry value HKEY_LOCAL_MACHINE\\" +
                                        std::string(kConfigKey) + "\\" + std::string(valueName) +
                                        ": " + cause.message);
}

// Reads through a key that is already open; a missing and an empty value alike are
// nullopt, so every caller applies its default the same way.
platform::Result<std::optional<std::string>> ReadNonEmptyString(const platform::RegistryKey& key,
                                                                std::string_view valueName) {
  auto value = key.ReadString(valueName);
  if (!value) return ValueError("cannot read", valueName, value.error());
  if (*value && (*value)->empty()) return std::nullopt;
  return *value;
}

}  // namespace

std::string ProgramDirectory(std::string_view executablePath) {
  const std::size_t last = executablePath.find_last_of(platform::PathSeparators());
  if (last == std::string_view::npos) return {};
  return std::string(executablePath.substr(0, last + 1));
}

// A key that cannot be opened for reading counts as missing: the defaults apply and
// nothing is created.
platform::Result<std::optional<std::string>> ReadConfigValue(platform::Registry& registry,
                                                             std::string_view valueName) {
  auto key = registry.Open(RootKey::LocalMachine, kConfigKey, RegAccess::Read, false);
  if (!key) return std::nullopt;
  return ReadNonEmptyString(**key, valueName);
}

platform::Result<std::string> ReadServiceDirectory(platform::Registry& registry,
                                                   std::string_view valueName,
                                                   const std::string& programDirectory) {
  auto value = ReadConfigValue(registry, valueName);
  if (!value) return std::unexpected(value.error());
  return value->value_or(programDirectory);
}

platform::Result<unsigned> ReadServiceWorkers(platform::Registry& registry) {
  auto key = registry.Open(RootKey::LocalMachine, kConfigKey, RegAccess::Read, false);
  if (!key) return kDefaultServiceWorkers;
  auto value = (*key)->ReadDword(kWorkersValue);
  if (!value) return ValueError("cannot read", kWorkersValue, value.error());
  if (!*value) return kDefaultServiceWorkers;
  return UsableWorkers(**value);
}

DesktopTaskListDirectory LookupDesktopTaskListDirectory(platform::Registry& registry,
                                                        const std::string& programDirectory) {
  DesktopTaskListDirectory result{programDirectory, {}};
  auto key = registry.Open(RootKey::LocalMachine, kConfigKey, RegAccess::AllAccess, true);
  // Without full access the value is neither read nor written back; the caller must
  // learn that its directory could not be stored.
  if (!key) {
    result.status = ValueError("cannot open", kTaskListDirValue, key.error());
    return result;
  }
  auto value = ReadNonEmptyString(**key, kTaskListDirValue);
  if (!value) {
    result.status = std::unexpected(value.error());
  } else if (*value) {
    result.directory = **value;
  } else if (auto written = (*key)->WriteString(kTaskListDirValue, programDirectory); !written) {
    result.status = ValueError("cannot write", kTaskListDirValue, written.error());
  }
  return result;
}

}  // namespace velmora
