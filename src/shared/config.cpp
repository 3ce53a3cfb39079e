// SPDX-License-Identifier: Apache-2.0
#include "shared/config.h"

#include <algorithm>

#include "platform/paths.h"
#include "shared/ordered_work.h"

namespace velmora {
namespace {

using platform::RegAccess;
using platform::RootKey;

// Why a lookup failed, saying so plainly when the hive itself is broken.
std::string Cause(const platform::Error& cause) {
  return cause.code == platform::errc::kRegistryCorrupt ? "its registry hive is malformed: " + cause.message
                                                        : cause.message;
}

std::unexpected<platform::Error> ValueError(std::string_view action, std::string_view valueName,
                                            const platform::Error& cause) {
  return platform::Fail(cause.code, std::string(action) + " registry value HKEY_LOCAL_MACHINE\\" +
                                        std::string(kConfigKey) + "\\" + std::string(valueName) +
                                        ": " + Cause(cause));
}

// SOFTWARE\Velmora opened for reading; nullptr when it does not exist, so that the
// defaults apply. Anything else that keeps it from being read (a hive that does not parse,
// no permission to read it) is an error naming the key and the cause (for a damaged hive
// its file and line): no caller may act on defaults it only guessed.
platform::Result<std::unique_ptr<platform::RegistryKey>> OpenForReading(platform::Registry& registry) {
  auto key = registry.Open(RootKey::LocalMachine, kConfigKey, RegAccess::Read, false);
  if (key) return std::move(*key);
  if (key.error().code == platform::errc::kFileNotFound) return nullptr;
  return platform::Fail(key.error().code, "cannot open registry key " +
                                              platform::FullKeyName(RootKey::LocalMachine, kConfigKey) + ": " +
                                              Cause(key.error()));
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

// A DWORD of the service's key; nothing when the key or the value is missing.
platform::Result<std::optional<std::uint32_t>> ReadServiceDword(platform::Registry& registry,
                                                                std::string_view valueName) {
  auto key = OpenForReading(registry);
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::nullopt;
  auto value = (*key)->ReadDword(valueName);
  if (!value) return ValueError("cannot read", valueName, value.error());
  return *value;
}

// A DWORD that switches something on: 1 on and 0 off (any other number is on); off when
// the key or the value is missing.
platform::Result<bool> ReadServiceSwitch(platform::Registry& registry, std::string_view valueName) {
  const auto value = ReadServiceDword(registry, valueName);
  if (!value) return std::unexpected(value.error());
  return value->value_or(0) != 0;
}

}  // namespace

std::string ProgramDirectory(std::string_view executablePath) {
  const std::size_t last = executablePath.find_last_of(platform::PathSeparators());
  if (last == std::string_view::npos) return {};
  return std::string(executablePath.substr(0, last + 1));
}

platform::Result<std::optional<std::string>> ReadConfigValue(platform::Registry& registry,
                                                             std::string_view valueName) {
  auto key = OpenForReading(registry);
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::nullopt;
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
  const auto value = ReadServiceDword(registry, kWorkersValue);
  if (!value) return std::unexpected(value.error());
  return *value ? UsableWorkers(**value) : kDefaultServiceWorkers;
}

platform::Result<ServicePriority> ReadServicePriority(platform::Registry& registry) {
  const auto value = ReadServiceDword(registry, kPriorityValue);
  if (!value) return std::unexpected(value.error());
  return value->value_or(0) == 0 ? ServicePriority::Background : ServicePriority::Normal;
}

platform::Result<bool> ReadServiceRealtime(platform::Registry& registry) {
  return ReadServiceSwitch(registry, kRealtimeValue);
}

platform::Result<bool> ReadServiceJsonEvents(platform::Registry& registry) {
  return ReadServiceSwitch(registry, kJsonEventsValue);
}

platform::Result<std::uint64_t> ReadServiceEventFileLimit(platform::Registry& registry) {
  const auto value = ReadServiceDword(registry, kJsonEventsMaxBytesValue);
  if (!value) return std::unexpected(value.error());
  return *value && **value != 0 ? std::uint64_t{**value} : kDefaultEventFileBytes;
}

DesktopTaskListDirectory LookupDesktopTaskListDirectory(platform::Registry& registry,
                                                        const std::string& programDirectory) {
  DesktopTaskListDirectory result{programDirectory, {}};
  auto key = registry.Open(RootKey::LocalMachine, kConfigKey, RegAccess::AllAccess, true);
  // Without full access the value is neither read nor written back; the caller must
  // learn that its directory could not be stored.
  if (!key) {
    result.status = ValueError("cannot open", kTaskListDirValue, key.error());
  } else if (auto value = ReadNonEmptyString(**key, kTaskListDirValue); !value) {
    result.status = std::unexpected(value.error());
  } else if (*value) {
    result.directory = **value;
  } else if (auto written = (*key)->WriteString(kTaskListDirValue, programDirectory); !written) {
    result.status = ValueError("cannot write", kTaskListDirValue, written.error());
  }
  result.configurationUnreadable = !result.status && result.status.error().code == platform::errc::kRegistryCorrupt;
  return result;
}

}  // namespace velmora
