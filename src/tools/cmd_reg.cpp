// velmora reg: query and edit the registry from the command line, in the syntax and
// output of Windows reg.exe. On POSIX this is the way to look into the emulated hives.
#include <cctype>
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "tools/commands.h"

namespace velmora::cli {
namespace {

// Returned by the parts below for a command line that does not fit the syntax.
constexpr int kInvalidSyntax = -1;

constexpr const char* kUsage =
    "usage: velmora reg query KEY [/v NAME]\n"
    "       velmora reg add KEY [/v NAME [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD] [/d DATA]] [/f]\n"
    "       velmora reg delete KEY [/v NAME] /f\n"
    "KEY is ROOT\\SUBKEY with ROOT one of HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU),\n"
    "HKEY_CLASSES_ROOT (HKCR), HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC).\n"
    "add without /f refuses to replace an existing value; /t defaults to REG_SZ, /d to\n"
    "empty; REG_DWORD data is decimal or 0x-prefixed hexadecimal.\n";

#ifdef _WIN32

int RunRegCommand(Args) {
  std::fputs("velmora reg: on Windows the registry is edited with the system's reg.exe\n", stderr);
  return 1;
}

#else

constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.\n";

using platform::RegType;
using platform::RootKey;

using platform::KeyPath;

std::optional<RegType> ParseType(std::string_view text) {
  if (EqualsIgnoreAsciiCase(text, "REG_SZ")) return RegType::Sz;
  if (EqualsIgnoreAsciiCase(text, "REG_EXPAND_SZ")) return RegType::ExpandSz;
  if (EqualsIgnoreAsciiCase(text, "REG_DWORD")) return RegType::Dword;
  return std::nullopt;
}

std::optional<std::uint32_t> ParseDword(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const char* TypeName(RegType type) {
  switch (type) {
    case RegType::Sz: return "REG_SZ";
    case RegType::ExpandSz: return "REG_EXPAND_SZ";
    case RegType::Dword: return "REG_DWORD";
  }
  return "REG_NONE";
}

std::string FullName(const KeyPath& key) {
  std::string name = platform::FullKeyName(key.root, key.subKey);
  if (name.ends_with('\\')) name.pop_back();
  return name;
}

// The switches after KEY: /v NAME, /t TYPE, /d DATA, /f (case-insensitive, as reg.exe).
struct Options {
  std::optional<std::string> value;
  std::optional<std::string> type;
  std::optional<std::string> data;
  bool force = false;
};

std::optional<Options> ParseOptions(Args args) {
  Options options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    std::optional<std::string>* slot = nullptr;
    if (EqualsIgnoreAsciiCase(arg, "/v")) slot = &options.value;
    else if (EqualsIgnoreAsciiCase(arg, "/t")) slot = &options.type;
    else if (EqualsIgnoreAsciiCase(arg, "/d")) slot = &options.data;
    else if (EqualsIgnoreAsciiCase(arg, "/f") && !options.force) {
      options.force = true;
      continue;
    }
    if (slot == nullptr || slot->has_value() || i + 1 >= args.size()) return std::nullopt;
    *slot = std::string(args[++i]);
  }
  return options;
}

int Failed(const platform::Error& error) {
  if (error.code == platform::errc::kFileNotFound) std::fputs(kNotFound, stderr);
  else std::fprintf(stderr, "ERROR: %s (error %u)\n", error.message.c_str(), static_cast<unsigned>(error.code));
  return 1;
}

void PrintValue(const platform::RegValue& value) {
  const std::string name = value.name.empty() ? "(Default)" : value.name;
  if (value.type == RegType::Dword)
    std::printf("    %s    %s    0x%x\n", name.c_str(), TypeName(value.type), static_cast<unsigned>(value.dword));
  else
    std::printf("    %s    %s    %s\n", name.c_str(), TypeName(value.type), value.text.c_str());
}

int Query(platform::Registry& registry, const KeyPath& key, const Options& options) {
  if (options.type || options.data || options.force) return kInvalidSyntax;
  auto opened = registry.Open(key.root, key.subKey, platform::RegAccess::Read, false);
  if (!opened) return Failed(opened.error());
  auto values = (*opened)->Values();
  if (!values) return Failed(values.error());
  if (options.value) {
    for (const platform::RegValue& value : *values) {
      if (!EqualsIgnoreAsciiCase(value.name, *options.value)) continue;
      std::printf("\n%s\n", FullName(key).c_str());
      PrintValue(value);
      std::printf("\n");
      return 0;
    }
    std::fputs(kNotFound, stderr);
    return 1;
  }
  auto subKeys = (*opened)->SubKeys();
  if (!subKeys) return Failed(subKeys.error());
  std::printf("\n%s\n", FullName(key).c_str());
  for (const platform::RegValue& value : *values) PrintValue(value);
  std::printf("\n");
  for (const std::string& sub : *subKeys) std::printf("%s\\%s\n", FullName(key).c_str(), sub.c_str());
  return 0;
}

int Add(platform::Registry& registry, const KeyPath& key, const Options& options) {
  if (!options.value && (options.type || options.data)) return kInvalidSyntax;
  const std::optional<RegType> type = options.type ? ParseType(*options.type) : RegType::Sz;
  if (!type) return kInvalidSyntax;
  const std::string data = options.data.value_or("");
  const std::optional<std::uint32_t> dword = *type == RegType::Dword ? ParseDword(data) : 0;
  if (!dword) {
    std::fprintf(stderr, "ERROR: REG_DWORD data must be a 32-bit number: '%s'\n", data.c_str());
    return kInvalidSyntax;
  }
  auto opened = registry.Open(key.root, key.subKey, platform::RegAccess::AllAccess, true);
  if (!opened) return Failed(opened.error());
  if (options.value) {
    platform::RegistryKey& target = **opened;
    if (!options.force) {
      auto values = target.Values();
      if (!values) return Failed(values.error());
      for (const platform::RegValue& value : *values)
        if (EqualsIgnoreAsciiCase(value.name, *options.value)) {
          std::fprintf(stderr, "ERROR: value '%s' exists in %s; add /f to overwrite it\n",
                       options.value->c_str(), FullName(key).c_str());
          return 1;
        }
    }
    const auto written = *type == RegType::Dword ? target.WriteDword(*options.value, *dword)
                                                 : target.WriteString(*options.value, data, *type);
    if (!written) return Failed(written.error());
  }
  std::puts("The operation completed successfully.");
  return 0;
}

int Delete(platform::Registry& registry, const KeyPath& key, const Options& options) {
  if (options.type || options.data || !options.force) return kInvalidSyntax;
  if (options.value) {
    auto opened = registry.Open(key.root, key.subKey, platform::RegAccess::AllAccess, false);
    if (!opened) return Failed(opened.error());
    if (auto deleted = (*opened)->DeleteValue(*options.value); !deleted) return Failed(deleted.error());
  } else if (auto deleted = registry.DeleteKey(key.root, key.subKey); !deleted) {
    return Failed(deleted.error());
  }
  std::puts("The operation completed successfully.");
  return 0;
}

int RunRegCommand(Args args) {
  using Operation = int (*)(platform::Registry&, const KeyPath&, const Options&);
  static constexpr struct {
    std::string_view name;
    Operation run;
  } kOperations[] = {{"query", &Query}, {"add", &Add}, {"delete", &Delete}};
  if (args.size() < 2) return kInvalidSyntax;
  const auto key = platform::ParseKeyPath(args[1]);
  const auto options = ParseOptions(args.subspan(2));
  if (!key || !options) return kInvalidSyntax;
  for (const auto& operation : kOperations)
    if (EqualsIgnoreAsciiCase(args[0], operation.name)) {
      auto platform = platform::CreatePlatform();
      return operation.run(*platform->registry, *key, *options);
    }
  return kInvalidSyntax;
}

#endif

}  // namespace

int RunReg(Args args) {
  if (args.size() == 1 && args.front() == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const int code = RunRegCommand(args);
  if (code != kInvalidSyntax) return code;
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

}  // namespace velmora::cli
