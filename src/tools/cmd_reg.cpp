// SPDX-License-Identifier: Apache-2.0
// velmora reg: query and edit the registry from the command line, in the syntax and
// output of Windows reg.exe, through the platform's registry on every build, so scripts
// read the same on Windows and on POSIX (where this is the way into the emulated hives).
#include <charconv>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/ascii.h"
#include "platform/registry.h"
#include "tools/command_line.h"
#include "tools/commands.h"

namespace velmora::cli {
namespace {

// Carries out one registry operation per call. RunReg parses the switches and operands into a
// RegRequest, finds the operation in kOperations and calls its check before its run, so a wrong
// combination of switches ends as a usage error with the registry still unopened. The run
// functions depend on that order, because they dereference parse results that the check has
// already proved present. They return 0 on success and 1 after a message on context.err; Failed
// gives platform errors both the message and the code.
constexpr const char* kUsage =
    "usage: velmora reg query KEY [/v NAME]\n"
    "       velmora reg add KEY [/v NAME [/t REG_SZ|REG_EXPAND_SZ|REG_DWORD] [/d DATA]] [/f]\n"
    "       velmora reg delete KEY [/v NAME] /f\n"
    "KEY is ROOT\\SUBKEY with ROOT one of HKEY_LOCAL_MACHINE (HKLM), HKEY_CURRENT_USER (HKCU),\n"
    "HKEY_CLASSES_ROOT (HKCR), HKEY_USERS (HKU), HKEY_CURRENT_CONFIG (HKCC).\n"
    "add without /f refuses to replace an existing value; /t defaults to REG_SZ, /d to\n"
    "empty; REG_DWORD data is decimal or 0x-prefixed hexadecimal. The switches may be\n"
    "written in any case, with / or -.\n";

constexpr const char* kNotFound = "ERROR: The system was unable to find the specified registry key or value.\n";

using platform::KeyPath;
using platform::RegType;

// ParseType and TypeName both read this table, so a row added here is at once accepted by /t and
// printed by query. Add writes every type other than Dword with WriteString, so a type that is not
// text needs its own branch there.
constexpr std::pair<RegType, std::string_view> kTypeNames[] = {
    {RegType::Sz, "REG_SZ"}, {RegType::ExpandSz, "REG_EXPAND_SZ"}, {RegType::Dword, "REG_DWORD"}};

std::optional<RegType> ParseType(std::string_view text) {
  for (const auto& [type, name] : kTypeNames)
    if (EqualsIgnoreAsciiCase(text, name)) return type;
  return std::nullopt;
}

// Succeeds only when the whole text is one number that fits 32 bits. "0x1F" loses its prefix and
// gives 31, "010" is decimal 10, "12ab" fails because parsing stops before the end, and 4294967296
// fails as out of range. A sign is refused too, as from_chars takes none for an unsigned target.
std::optional<std::uint32_t> ParseDword(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // The empty test also covers a bare "0x", which has nothing left once the prefix is removed.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view TypeName(RegType type) {
  for (const auto& [candidate, name] : kTypeNames)
    if (candidate == type) return name;
  // A value whose type is not in the table is still listed, under this name.
  return "REG_NONE";
}

std::string FullName(const KeyPath& key) {
  std::string name = platform::FullKeyName(key.root, key.subKey);
  // The name of a root without a subkey can end in a backslash; dropping it keeps Query from
  // printing two when it appends a subkey.
  if (name.ends_with('\\')) name.pop_back();
  return name;
}

// One reg command line: the operation, KEY and the switches after it.
struct RegRequest {
  KeyPath key;
  // Absent and empty differ: without /v the operation applies to the key itself, so Delete removes
  // the key, while an empty name is still a value name.
  std::optional<std::string> value;
  // Kept as typed, so that CheckAdd can quote an unknown type in its message.
  std::optional<std::string> type;
  std::optional<std::string> data;
  bool force = false;
};

// What the operation may do; checked before the registry is touched. nullopt: valid.
using Check = std::optional<std::string> (*)(const RegRequest&);
using Operation = int (*)(Context&, const RegRequest&);

int Failed(Context& context, const platform::Error& error) {
  // One message serves a missing key and a missing value alike, since both reach here with this
  // code.
  if (error.code == platform::errc::kFileNotFound) context.err << kNotFound;
  else context.err << "ERROR: " << error.message << " (error " << error.code << ")\n";
  return 1;
}

void PrintValue(Context& context, const platform::RegValue& value) {
  const std::string name = value.name.empty() ? "(Default)" : value.name;
  context.out << "    " << name << "    " << TypeName(value.type) << "    ";
  // A DWORD of 255 prints as 0xff. The stream keeps its base between calls, so std::dec has to
  // restore it for later numbers.
  if (value.type == RegType::Dword) context.out << "0x" << std::hex << value.dword << std::dec << '\n';
  else context.out << value.text << '\n';
}

std::optional<std::string> CheckQuery(const RegRequest& request) {
  if (request.type || request.data || request.force) return "query takes only /v";
  return std::nullopt;
}

int Query(Context& context, const RegRequest& request) {
  auto opened = context.platform.registry->Open(request.key.root, request.key.subKey,
                                                platform::RegAccess::Read, false);
  if (!opened) return Failed(context, opened.error());
  auto values = (*opened)->Values();
  if (!values) return Failed(context, values.error());
  const std::string keyName = FullName(request.key);
  if (request.value) {
    for (const platform::RegValue& value : *values) {
      // The comparison uses the stored name, which is empty for the value shown as "(Default)";
      // that label itself does not select it.
      if (!EqualsIgnoreAsciiCase(value.name, *request.value)) continue;
      context.out << '\n' << keyName << '\n';
      PrintValue(context, value);
      context.out << '\n';
      return 0;
    }
    context.err << kNotFound;
    return 1;
  }
  // Subkeys are fetched before anything is printed, so a failure here leaves no half listing on
  // the output.
  auto subKeys = (*opened)->SubKeys();
  if (!subKeys) return Failed(context, subKeys.error());
  context.out << '\n' << keyName << '\n';
  for (const platform::RegValue& value : *values) PrintValue(context, value);
  context.out << '\n';
  for (const std::string& sub : *subKeys) context.out << keyName << '\\' << sub << '\n';
  return 0;
}

std::optional<std::string> CheckAdd(const RegRequest& request) {
  if (!request.value && (request.type || request.data)) return "/t and /d need /v NAME";
  const std::optional<RegType> type = request.type ? ParseType(*request.type) : RegType::Sz;
  // Dereferencing request.type is sound here: without /t the type is Sz, so only a given type can
  // be unknown.
  if (!type) return "unknown type '" + *request.type + "'";
  // Missing data counts as empty text, which is no number, so REG_DWORD cannot be added without
  // /d.
  if (*type == RegType::Dword && !ParseDword(request.data.value_or("")))
    return "REG_DWORD data must be a 32-bit number: '" + request.data.value_or("") + "'";
  return std::nullopt;
}

int Add(Context& context, const RegRequest& request) {
  const RegType type = request.type ? *ParseType(*request.type) : RegType::Sz;
  const std::string data = request.data.value_or("");
  auto opened = context.platform.registry->Open(request.key.root, request.key.subKey,
                                                platform::RegAccess::AllAccess, true);
  if (!opened) return Failed(context, opened.error());
  // Without /v the work is done once the key has been opened, and success is reported with no
  // value written.
  if (request.value) {
    platform::RegistryKey& target = **opened;
    // The existing values are read only when /f is absent. Names are compared without regard to
    // ASCII case, so adding "Path" is refused when "PATH" exists.
    if (!request.force) {
      auto values = target.Values();
      if (!values) return Failed(context, values.error());
      for (const platform::RegValue& value : *values)
        if (EqualsIgnoreAsciiCase(value.name, *request.value)) {
          context.err << "ERROR: value '" << *request.value << "' exists in " << FullName(request.key)
                      << "; add /f to overwrite it\n";
          return 1;
        }
    }
    // CheckAdd has parsed the same data already, so the ParseDword result is present whenever the
    // type is Dword.
    const auto written = type == RegType::Dword ? target.WriteDword(*request.value, *ParseDword(data))
                                                : target.WriteString(*request.value, data, type);
    if (!written) return Failed(context, written.error());
  }
  context.out << "The operation completed successfully.\n";
  return 0;
}

std::optional<std::string> CheckDelete(const RegRequest& request) {
  if (request.type || request.data) return "delete takes only /v and /f";
  if (!request.force) return "delete needs /f";
  return std::nullopt;
}

int Delete(Context& context, const RegRequest& request) {
  platform::Registry& registry = *context.platform.registry;
  // With /v the key is opened and loses that one value; without it DeleteKey is called on the key
  // and no handle is opened first.
  if (request.value) {
    auto opened = registry.Open(request.key.root, request.key.subKey, platform::RegAccess::AllAccess, false);
    if (!opened) return Failed(context, opened.error());
    if (auto deleted = (*opened)->DeleteValue(*request.value); !deleted) return Failed(context, deleted.error());
  } else if (auto deleted = registry.DeleteKey(request.key.root, request.key.subKey); !deleted) {
    return Failed(context, deleted.error());
  }
  context.out << "The operation completed successfully.\n";
  return 0;
}

struct RegOperation {
  std::string_view name;
  Check check;
  Operation run;
};
constexpr RegOperation kOperations[] = {
    {"query", &CheckQuery, &Query}, {"add", &CheckAdd, &Add}, {"delete", &CheckDelete, &Delete}};

}  // namespace

int RunReg(Context& context, Args args) {
  CommandLine line("reg", kUsage);
  CLI::App& app = line.app();
  // Lets the switches registered below with a dash be written with a slash as well, as in /v for
  // -v.
  app.allow_windows_style_options();
  RegRequest request{};
  std::vector<std::string> operands;
  line.AddValue("-v", request.value, "a value name")->ignore_case();
  line.AddValue("-t", request.type, "a type")->ignore_case();
  line.AddValue("-d", request.data, "data")->ignore_case();
  line.AddFlag("-f", request.force)->ignore_case();
  line.AddOperands(operands);
  if (auto exit = line.Parse(context, args)) return *exit;

  if (operands.empty()) return line.UsageError(context, "no operation given (query, add or delete)");
  const RegOperation* operation = nullptr;
  // The names in the table differ from each other, so at most one row matches and the loop needs
  // no early exit.
  for (const RegOperation& candidate : kOperations)
    if (EqualsIgnoreAsciiCase(operands[0], candidate.name)) operation = &candidate;
  if (operation == nullptr) return line.UsageError(context, "unknown operation '" + operands[0] + "'");
  if (operands.size() < 2) return line.UsageError(context, "no KEY given");
  if (operands.size() > 2) return line.UsageError(context, "unexpected operand '" + operands[2] + "'");
  const auto key = platform::ParseKeyPath(operands[1]);
  if (!key) return line.UsageError(context, "'" + operands[1] + "' is not a key (ROOT\\SUBKEY)");
  request.key = *key;
  // The check needs the complete request, so it follows the parsing of KEY and comes last before
  // the operation runs.
  if (auto problem = operation->check(request)) return line.UsageError(context, *problem);
  return operation->run(context, request);
}

}  // namespace velmora::cli
