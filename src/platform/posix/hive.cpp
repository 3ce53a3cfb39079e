// SPDX-License-Identifier: Apache-2.0
#include "platform/posix/hive.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/posix/errors.h"

namespace velmora::platform::posix {
namespace {

// Keeps a registry tree in memory and converts it to and from REGEDIT4 text. ParseHive runs a
// HiveParser over the text, which turns each [key] line into a path with SplitKeyPath, reaches the
// key with CreateKey and stores the values that follow with SetValue. SerializeHive walks the tree
// the other way, and the escapes and hex forms it writes are those the parser undoes. Path
// functions take the parts SplitKeyPath has checked and do not check them again.
constexpr std::string_view kHeaderLine = "REGEDIT4";
// Hex data lines are wrapped as .reg exports wrap them: a backslash ends a line of at
// most 80 characters and the next line is indented by two blanks.
constexpr std::size_t kHexLineLimit = 80;

std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    // The text a"b\c becomes a\"b\\c; ParseQuoted accepts these two escapes and no others.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// String data in hex form: in a REGEDIT4 file that is the text's 8-bit bytes (the ANSI
// code page) and one terminating zero byte. UTF-16 data belongs to the later
// "Windows Registry Editor Version 5.00" format, which this file does not claim to be.
std::string HexText(std::string line, std::string_view text) {
  // The text AB is written as 41,42,00. ParseValue takes one zero byte off again, so zeros that
  // belong to the text survive.
  std::string bytes(text);
  bytes += '\0';
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char hex[4];
    // Without the cast a negative char would be widened with its sign, and the byte e9 would print
    // as ffffffe9, cut to fff by the small buffer.
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    std::string token = hex;
    if (i + 1 < bytes.size()) token += ',';
    // Room for the token and, when more follows, a backslash.
    if (line.size() + token.size() + 1 > kHexLineLimit && i + 1 < bytes.size()) {
      // A token with its comma still fits after 76 characters (76 + 3 + 1 = 80), but after 77 the
      // line is broken first. A long value name can fill the first line alone; then the backslash
      // directly follows the prefix, which ParseHexBytes accepts.
      out += line + "\\\n";
      line = "  ";
    }
    line += token;
  }
  return out + line;
}

// A REG_SZ holding a line break or a zero byte cannot be a quoted string in a line-based
// file, so it is written in the equivalent hex(1) form.
bool HoldsLineBreakOrZero(std::string_view text) {
  // The explicit length 3 keeps the zero byte in the search set; built from a plain literal, the
  // view would end before it.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A name as it appears in an error message: a name far beyond the limits is cut short, so
// that one message never repeats a megabyte of key path.
std::string Abbreviated(std::string_view name) {
  constexpr std::size_t kShown = 64;
  if (name.size() <= kShown) return std::string(name);
  return std::string(name.substr(0, kShown)) + "... (" + std::to_string(name.size()) + " characters)";
}

Status CheckValueNameLength(std::string_view name) {
  if (name.size() > kMaxValueNameLength)
    return Fail(errc::kInvalidParameter, "registry value name " + Abbreviated(name) + " is longer than " +
                                             std::to_string(kMaxValueNameLength) + " characters");
  return {};
}

std::string SerializeValue(const RegValue& value) {
  // An empty name is the key's default value, written as @ without quotes.
  std::string line = value.name.empty() ? "@=" : "\"" + Escape(value.name) + "\"=";
  switch (value.type) {
    case RegType::Dword: {
      char hex[16];
      std::snprintf(hex, sizeof hex, "dword:%08x", static_cast<unsigned>(value.dword));
      return line + hex;
    }
    case RegType::ExpandSz:
      // Always hex, even for plain text, because the parser reads a quoted string back as Sz and
      // the type would be lost.
      return HexText(line + "hex(2):", value.text);
    case RegType::Sz:
      if (HoldsLineBreakOrZero(value.text)) return HexText(line + "hex(1):", value.text);
      return line + "\"" + Escape(value.text) + "\"";
  }
  return line;
}

// Writes a key before its subkeys, depth first. A key without values still gets its [key] line, so
// it exists again after parsing. Values keep the order of `values()`, and subkeys follow the order
// of the map.
void SerializeInto(std::string& out, const HiveKey& key, const std::string& fullName) {
  out += "[" + fullName + "]\n";
  for (const RegValue& value : key.values()) out += SerializeValue(value) + "\n";
  out += "\n";
  for (const auto& [name, sub] : key.subKeys) SerializeInto(out, *sub, fullName + "\\" + sub->name);
}

// Reads a hive file line by line and reports errors with the line number.
class HiveParser {
 public:
  // The parser holds views only, so all three texts must outlive it. It reads forward once and
  // cannot be restarted.
  HiveParser(std::string_view text, std::string_view rootName, std::string_view source)
      : text_(text), rootName_(rootName), source_(source) {}

  Result<HiveKey> Parse() {
    HiveKey root;
    root.name = std::string(rootName_);
    std::string_view line;
    // Blank lines and comments may come before the header, but the header itself must match
    // exactly, including case and without surrounding blanks.
    if (!NextContentLine(line) || line != kHeaderLine) return Corrupt("the file does not start with REGEDIT4");
    // Points into `root`. Adding more keys does not move it, since subkeys are held by unique_ptr.
    HiveKey* current = nullptr;
    while (NextContentLine(line)) {
      // A content line is never empty, so front() is valid. Indentation is not stripped: an
      // indented key or value line is refused as corrupt.
      if (line.front() == '[') {
        auto key = ParseSection(root, line);
        if (!key) return std::unexpected(key.error());
        current = *key;
      } else {
        if (current == nullptr) return Corrupt("a value before the first [key] line");
        auto value = ParseValue(line);
        if (!value) return std::unexpected(value.error());
        // A name repeated within a key replaces the earlier data, and a repeated [key] line goes
        // on filling the same key.
        current->SetValue(std::move(*value));
      }
    }
    return root;
  }

 private:
  // The next line that is neither blank nor a ';' comment, without its line break.
  bool NextContentLine(std::string_view& line) {
    while (NextLine(line)) {
      const auto start = line.find_first_not_of(" \t");
      if (start == std::string_view::npos || line[start] == ';') continue;
      return true;
    }
    return false;
  }

  bool NextLine(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    // A last line without a line feed ends at the end of the text. `pos_` may then be one past the
    // size, which the check above allows for.
    const std::size_t end = std::min(text_.find('\n', pos_), text_.size());
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = end + 1;
    // Counts blank, comment and continuation lines too, so errors give the physical line. For
    // wrapped hex data that is the last line read, not the one with the name.
    ++lineNumber_;
    return true;
  }

  std::unexpected<Error> Corrupt(const std::string& why) const {
    return Fail(errc::kRegistryCorrupt, "registry hive " + std::string(source_) + " line " +
                                            std::to_string(lineNumber_) + ": " + why);
  }

  Result<HiveKey*> ParseSection(HiveKey& root, std::string_view line) {
    if (line.back() != ']' || line.size() < 2) return Corrupt("a [key] line without its ']'");
    const std::string_view full = line.substr(1, line.size() - 2);
    // The root name must be followed by a backslash or the end: with the root ROOT, [root\A] is
    // accepted, while [ROOTS\A] is not.
    if (full.size() < rootName_.size() || !EqualsIgnoreAsciiCase(full.substr(0, rootName_.size()), rootName_) ||
        (full.size() > rootName_.size() && full[rootName_.size()] != '\\'))
      return Corrupt("key " + Abbreviated(full) + " is not below " + std::string(rootName_));
    if (full.size() == rootName_.size()) return &root;
    auto path = SplitKeyPath(full.substr(rootName_.size() + 1));
    if (!path) return Corrupt(path.error().message);
    // Happens for [ROOT\], where nothing follows the backslash; CreateKey would take the empty
    // path for the root itself.
    if (path->empty()) return Corrupt("key " + Abbreviated(full) + " has an empty name part");
    return &CreateKey(root, *path);
  }

  // Reads the name, then '=', then the data, whose prefix decides the type. `pos` is left just
  // behind the name, and no blanks are allowed around the '='.
  Result<RegValue> ParseValue(std::string_view line) {
    RegValue value;
    std::size_t pos = 0;
    if (line.front() == '@') {
      pos = 1;
    } else if (line.front() == '"') {
      auto name = ParseQuoted(line, pos);
      if (!name) return std::unexpected(name.error());
      if (auto ok = CheckValueNameLength(*name); !ok) return Corrupt(ok.error().message);
      value.name = std::move(*name);
    } else {
      return Corrupt("expected a \"name\"= or @= value line");
    }
    if (pos >= line.size() || line[pos] != '=') return Corrupt("expected '=' after the value name");
    std::string_view data = line.substr(pos + 1);
    if (data.starts_with('"')) {
      std::size_t end = 0;
      auto text = ParseQuoted(data, end);
      if (!text) return std::unexpected(text.error());
      if (end != data.size()) return Corrupt("text after the closing quote");
      value.type = RegType::Sz;
      value.text = std::move(*text);
      return value;
    }
    if (data.starts_with("dword:")) {
      data.remove_prefix(6);
      std::uint32_t number = 0;
      const auto [end, ec] = std::from_chars(data.data(), data.data() + data.size(), number, 16);
      // from_chars stops quietly at the first character that is no hex digit and accepts fewer
      // digits, so both end and length are checked. Eight digits always fit 32 bits: 0000000a
      // gives 10.
      if (ec != std::errc() || end != data.data() + data.size() || data.size() != 8)
        return Corrupt("dword: needs exactly 8 hex digits");
      value.type = RegType::Dword;
      value.dword = number;
      return value;
    }
    for (const auto& [prefix, type] : {std::pair{std::string_view("hex(1):"), RegType::Sz},
                                       std::pair{std::string_view("hex(2):"), RegType::ExpandSz}}) {
      if (!data.starts_with(prefix)) continue;
      auto bytes = ParseHexBytes(data.substr(prefix.size()));
      if (!bytes) return std::unexpected(bytes.error());
      // The data ends with the string's terminating zero byte, which is not part of it.
      if (!bytes->empty() && bytes->back() == '\0') bytes->pop_back();
      // So 41,00 gives A, 41,00,00 gives A and a zero byte, and data without a terminator is taken
      // as it is.
      value.type = type;
      value.text = std::move(*bytes);
      return value;
    }
    return Corrupt("unsupported value data (only quoted strings, dword:, hex(1): and hex(2):)");
  }

  // A quoted text starting at line[pos] == '"', with \\ and \" escapes; pos ends after the
  // closing quote.
  Result<std::string> ParseQuoted(std::string_view line, std::size_t& pos) {
    std::string out;
    for (std::size_t i = pos + 1; i < line.size(); ++i) {
      if (line[i] == '"') {
        pos = i + 1;
        return out;
      }
      if (line[i] == '\\') {
        if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"'))
          return Corrupt("a backslash in a quoted text must be followed by \\ or \"");
        // Steps onto the escaped character, so that an escaped quote is copied below instead of
        // ending the text.
        ++i;
      }
      out += line[i];
    }
    return Corrupt("a quoted text without its closing quote");
  }

  // Comma-separated hex bytes; a trailing backslash continues them on the next line.
  Result<std::string> ParseHexBytes(std::string_view data) {
    std::string bytes;
    std::string joined(data);
    while (!joined.empty() && joined.back() == '\\') {
      joined.pop_back();
      std::string_view next;
      if (!NextLine(next)) return Corrupt("hex data continued past the end of the file");
      const auto start = next.find_first_not_of(" \t");
      if (start != std::string_view::npos) joined.append(next.substr(start));
    }
    std::string_view rest = joined;
    while (!rest.empty()) {
      const std::size_t comma = rest.find(',');
      const std::string_view item = rest.substr(0, comma);
      unsigned number = 0;
      const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), number, 16);
      // The length check refuses 4 and 041, which from_chars would both accept.
      if (item.size() != 2 || ec != std::errc() || end != item.data() + item.size())
        return Corrupt("malformed hex byte '" + std::string(item) + "'");
      bytes += static_cast<char>(number);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
      // Without this check the loop would simply end and a trailing comma would pass unnoticed.
      if (rest.empty()) return Corrupt("hex data ends with a comma");
    }
    return bytes;
  }

  std::string_view text_;
  std::string_view rootName_;
  std::string_view source_;
  std::size_t pos_ = 0;
  std::size_t lineNumber_ = 0;
};

}  // namespace

// A map ordered by this treats names that differ only in what LowerAsciiChar folds as one entry.
bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAsciiChar(x) < LowerAsciiChar(y); });
}

RegValue TextValue(std::string_view name, RegType type, std::string_view text) {
  RegValue value;
  value.name = name;
  value.type = type;
  value.text = text;
  return value;
}

RegValue DwordValue(std::string_view name, std::uint32_t dword) {
  RegValue value;
  value.name = name;
  value.type = RegType::Dword;
  value.dword = dword;
  return value;
}

// Unlike string data, a name has no hex form to fall back on, so a line break or zero byte is
// refused here rather than escaped.
Status CheckValueName(std::string_view name) {
  if (HoldsLineBreakOrZero(name))
    return Fail(errc::kInvalidParameter, "registry value name holds a line break or a zero byte");
  return CheckValueNameLength(name);
}

// The pointer refers into `values_`, so do not keep it across SetValue or RemoveValue.
const RegValue* HiveKey::FindValue(std::string_view valueName) const {
  const auto it = positions_.find(valueName);
  return it == positions_.end() ? nullptr : &values_[it->second];
}

void HiveKey::SetValue(RegValue value) {
  // The size before the push is the index the new value will get, so the map and the list agree.
  const auto [it, added] = positions_.try_emplace(value.name, values_.size());
  if (added) {
    values_.push_back(std::move(value));
    return;
  }
  RegValue& existing = values_[it->second];
  // Replacing a value keeps its place and the spelling of the name it was first stored with; just
  // type and data change.
  value.name = std::move(existing.name);
  existing = std::move(value);
}

bool HiveKey::RemoveValue(std::string_view valueName) {
  const auto it = positions_.find(valueName);
  if (it == positions_.end()) return false;
  // Copied first, because erasing the map entry invalidates `it`.
  const std::size_t removed = it->second;
  positions_.erase(it);
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(removed));
  // Later values moved down by one: after removing index 1 of four, indexes 2 and 3 become 1 and
  // 2. Without this, lookups would return a neighbour's data.
  for (auto& [name, position] : positions_)
    if (position > removed) --position;
  return true;
}

// Splits at backslashes. An empty path gives no parts and means the root key itself, so callers
// that need a real subkey must check for that.
Result<std::vector<std::string>> SplitKeyPath(std::string_view subKey) {
  std::vector<std::string> parts;
  if (subKey.empty()) return parts;
  if (subKey.back() == '\\') subKey.remove_suffix(1);
  while (true) {
    const std::size_t slash = subKey.find('\\');
    const std::string_view part = subKey.substr(0, slash);
    if (part.empty())
      return Fail(errc_posix::kBadPathname, "registry key path has an empty name part: " + Abbreviated(subKey));
    // The cast keeps bytes from 0x80 up from counting as negative and thus as control characters.
    // A line break in a name would tear its [key] line apart.
    if (std::ranges::any_of(part, [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      return Fail(errc::kInvalidParameter, "registry key name holds a control character");
    if (part.size() > kMaxKeyNameLength)
      return Fail(errc::kInvalidParameter, "registry key name " + Abbreviated(part) + " is longer than " +
                                               std::to_string(kMaxKeyNameLength) + " characters");
    // Tested before adding, so a path of exactly kMaxKeyDepth parts still passes.
    if (parts.size() == kMaxKeyDepth)
      return Fail(errc::kInvalidParameter,
                  "registry key path is more than " + std::to_string(kMaxKeyDepth) + " keys deep");
    parts.emplace_back(part);
    if (slash == std::string_view::npos) return parts;
    subKey.remove_prefix(slash + 1);
  }
}

// Returns null as soon as a part is missing and creates nothing; an empty path finds the root.
HiveKey* FindKey(HiveKey& root, const std::vector<std::string>& path) {
  HiveKey* key = &root;
  for (const std::string& part : path) {
    const auto it = key->subKeys.find(part);
    if (it == key->subKeys.end()) return nullptr;
    key = it->second.get();
  }
  return key;
}

const HiveKey* FindKey(const HiveKey& root, const std::vector<std::string>& path) {
  // Casting const away is sound as long as the other overload only looks up; it must use find,
  // since operator[] would insert.
  return FindKey(const_cast<HiveKey&>(root), path);
}

HiveKey& CreateKey(HiveKey& root, const std::vector<std::string>& path) {
  HiveKey* key = &root;
  for (const std::string& part : path) {
    // operator[] adds an empty slot for a missing part, which must be filled at once because other
    // code dereferences subkeys unchecked. A key that exists keeps its spelling.
    auto& slot = key->subKeys[part];
    if (!slot) {
      slot = std::make_unique<HiveKey>();
      slot->name = part;
    }
    key = slot.get();
  }
  return *key;
}

bool RemoveKey(HiveKey& root, const std::vector<std::string>& path) {
  // The root has no parent to be erased from, so it cannot be removed.
  if (path.empty()) return false;
  HiveKey* parent = FindKey(root, {path.begin(), path.end() - 1});
  // Erasing the entry destroys the key with everything below it, and pointers into that subtree
  // become invalid.
  return parent != nullptr && parent->subKeys.erase(path.back()) > 0;
}

// Gives the sections without the header line; `fullName` is put before every subkey's name in
// place of the key's own.
std::string SerializeKey(const HiveKey& key, std::string_view fullName) {
  std::string out;
  SerializeInto(out, key, std::string(fullName));
  return out;
}

// To be read back, the text needs a `rootName` that matches `root.name` apart from ASCII case.
std::string SerializeHive(const HiveKey& root) {
  return std::string(kHeaderLine) + "\n\n" + SerializeKey(root, root.name);
}

Result<HiveKey> ParseHive(std::string_view text, std::string_view rootName, std::string_view source) {
  return HiveParser(text, rootName, source).Parse();
}

}  // namespace velmora::platform::posix
