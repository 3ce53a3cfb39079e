/*
 * Turns the XML of an object list into records and forms the name an object is shown under.
 * ReadObjectItems loads the document and hands its root to ReadEntries, which wraps each child
 * element in an EntryReader and either skips it or converts its attributes. The first attribute
 * that fails to convert ends the reading, and its error travels back up through the Result values.
 * Entries that are skipped go through IgnoredItem instead, which replaces failed conversions with
 * defaults.
 */
#include "service/object_list.h"

#include <cmath>
#include <optional>

#include <pugixml.hpp>

#include "platform/system.h"
#include "shared/number_text.h"
#include "shared/xml_load.h"

namespace velmora {

namespace {

using platform::Fail;

// Any decimal number, integral or not.
std::optional<double> ParseNumber(std::string_view text) {
  // Infinity and NaN are refused: NaN compares unequal to 0, so ParseBoolean would otherwise take
  // it for true.
  const auto value = ParseListNumber<double>(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// Only `text` is folded, and only its ASCII letters, so `word` must be given in lower case.
bool EqualsIgnoringCase(std::string_view text, std::string_view word) {
  if (text.size() != word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// A number (zero is false, any other true) or the words true and false in any case.
std::optional<bool> ParseBoolean(std::string_view text) {
  // The words are tried before the number. " TRUE " and "0.5" give true, "0" gives false.
  const std::string_view trimmed = TrimBlanks(text);
  if (EqualsIgnoringCase(trimmed, "true")) return true;
  if (EqualsIgnoringCase(trimmed, "false")) return false;
  if (const auto number = ParseNumber(trimmed)) return *number != 0;
  return std::nullopt;
}

// Reads the attributes of one entry; errors name the entry (1 = first) and attribute.
class EntryReader {
 public:
  EntryReader(pugi::xml_node entry, std::size_t index) : entry_(entry), index_(index) {}

  // A missing attribute reads as empty text here, not as an error, because pugixml returns an
  // empty value for it. That is how an entry without "hash" comes to be skipped.
  std::string Text(const char* name) const {
    return platform::Utf8ToAnsi(entry_.attribute(name).value());
  }

  // Missing or not a whole number in range: an error naming the entry and attribute.
  template <class T>
  platform::Result<T> Integer(const char* name, const char* what) const {
    // T sets the accepted range as well as the result type: 70000 converts for "size" but not for
    // "alg", which is read as 16 bits.
    const pugi::xml_attribute attribute = entry_.attribute(name);
    if (!attribute) return Missing(name);
    const auto value = ParseListNumber<T>(attribute.value());
    if (!value) return Unconvertible(attribute, what);
    return *value;
  }

  platform::Result<bool> Boolean(const char* name) const {
    const pugi::xml_attribute attribute = entry_.attribute(name);
    if (!attribute) return Missing(name);
    const auto value = ParseBoolean(attribute.value());
    if (!value) return Unconvertible(attribute, "a Boolean (a number, true or false)");
    return *value;
  }

  // An entry is ignored when "check" is a number equal to 0; without "check" it is not.
  platform::Result<bool> CheckIsZero() const {
    // Compared as a number, so "0.0" skips the entry just as "0" does, while a value that is no
    // number stops the whole reading.
    const pugi::xml_attribute attribute = entry_.attribute("check");
    if (!attribute) return false;
    const auto value = ParseNumber(attribute.value());
    if (!value) return Unconvertible(attribute, "a number");
    return *value == 0;
  }

 private:
  std::unexpected<platform::Error> Missing(const char* name) const {
    return Fail(platform::errc::kDatatypeMismatch,
                Where() + "attribute \"" + name + "\" is missing");
  }
  std::unexpected<platform::Error> Unconvertible(const pugi::xml_attribute& attribute,
                                                 const char* what) const {
    return Fail(platform::errc::kDatatypeMismatch,
                Where() + "attribute \"" + attribute.name() + "\" value \"" + attribute.value() +
                    "\" is not " + what);
  }
  std::string Where() const { return "object list entry " + std::to_string(index_) + ": "; }

  pugi::xml_node entry_;
  std::size_t index_;
};

// An entry the service skips, for reports only: nothing about it may stop the reading.
vtvitem IgnoredItem(const EntryReader& reader) {
  // Errors are swallowed by value_or, so the description passed to Integer is never shown and can
  // be empty. The size keeps its default of 0.
  vtvitem item;
  item.name = reader.Text("name");
  item.path = reader.Text("path");
  item.hash = reader.Text("hash");
  item.alg = reader.Integer<std::int16_t>("alg", "").value_or(0);
  item.obj = reader.Boolean("obj").value_or(false);
  return item;
}

platform::Status ReadEntries(const pugi::xml_node& root, std::vector<vtvitem>& items,
                             std::vector<vtvitem>* ignoredItems) {
  // Counts elements only, and skipped entries too, so the number in an error matches the entry's
  // place in the file whatever comments or text stand between the elements.
  std::size_t index = 0;
  for (const pugi::xml_node& entry : root.children()) {
    if (entry.type() != pugi::node_element) continue;
    const EntryReader reader(entry, ++index);
    const auto ignored = reader.CheckIsZero();
    if (!ignored) return std::unexpected(ignored.error());
    // Decided before size, alg and obj are read, so a bad value in one of those cannot fail the
    // list when the entry is skipped anyway.
    if (*ignored || reader.Text("hash").empty()) {
      if (ignoredItems != nullptr) ignoredItems->push_back(IgnoredItem(reader));
      continue;
    }

    vtvitem item;
    item.name = reader.Text("name");
    item.path = reader.Text("path");
    // The size must be present and convert even though the checksum is held separately; without it
    // the list is refused.
    const auto size = reader.Integer<std::int64_t>("size", "a signed 64-bit integer");
    if (!size) return std::unexpected(size.error());
    item.size = *size;
    item.hash = reader.Text("hash");
    const auto alg = reader.Integer<std::int16_t>("alg", "a signed 16-bit integer");
    if (!alg) return std::unexpected(alg.error());
    item.alg = *alg;
    const auto obj = reader.Boolean("obj");
    if (!obj) return std::unexpected(obj.error());
    item.obj = *obj;
    items.push_back(std::move(item));
  }
  return {};
}

}  // namespace

std::string ObjectDisplayName(const vtvitem& item) {
  // A file's path already ends in its separator, a hive name does not: "/etc/" and "hosts" give
  // "/etc/hosts", while "HKEY_USERS" and "X" give "HKEY_USERS\X".
  return item.obj ? item.path + "\\" + item.name : item.path + item.name;
}

platform::Status ReadObjectItems(std::string_view xmlBytes, std::vector<vtvitem>& items,
                                 std::vector<vtvitem>* ignored) {
  pugi::xml_document document;
  if (auto loaded = LoadXml(document, xmlBytes, pugi::parse_default, "object list"); !loaded) return loaded;
  // The parser refuses a document without a root element, so there is always one here.
  auto status = ReadEntries(document.document_element(), items, ignored);
  // Entries read before the bad one are dropped too, so a caller never works with half a list.
  // Records that were in the vectors before the call go as well.
  if (!status) {
    items.clear();
    if (ignored != nullptr) ignored->clear();
  }
  return status;
}

}  // namespace velmora
