// SPDX-License-Identifier: Apache-2.0
#include "lists/attributes.h"

#include <array>

#include "checksum/sha_family.h"
#include "platform/hex.h"

namespace velmora {

using platform::FileAttribute;
using platform::FileAttributeSet;
using platform::FileAttributeValues;

namespace {

// Converts attribute sets to and from comma-joined names and works out which recorded values
// differ from the present ones. Sets are walked by casting an index below kFileAttributeCount to
// FileAttribute, so names and changes come out in enum order. ComparedAttributes settles what a
// check looks at, ChangedAttributes finds the differences within that set, and DescribeChanges
// turns them into one line of text. The sets that ParseAttributeSet and ComparedAttributes return
// are limited to what this system can read, while RecordedAttributeSet keeps every name it
// recognises.
FileAttribute AttributeAt(std::size_t index) { return static_cast<FileAttribute>(index); }

// The value of `attribute` in `values`, empty when it has none.
std::string_view ValueOf(const FileAttributeValues& values, FileAttribute attribute) {
  // The returned view points into `values`, so it must not outlive them.
  for (const auto& [which, text] : values)
    if (which == attribute) return text;
  // An attribute that is absent and one stored with an empty text therefore look the same to
  // ChangedAttributes.
  return {};
}

// Gives `take` the attribute of each name in `text`, names joined by commas (nothing for
// a name this system does not know) until it returns false; whether it took them all.
template <class Take>
bool ForEachNamed(std::string_view text, Take&& take) {
  for (;;) {
    // Without a comma, substr takes the whole rest. "mode,owner" gives "mode" (comma at 4, five
    // characters removed), then "owner"; an empty text still gives `take` one empty name.
    const std::size_t comma = text.find(',');
    if (!take(platform::FileAttributeNamed(text.substr(0, comma)))) return false;
    if (comma == std::string_view::npos) return true;
    text.remove_prefix(comma + 1);
  }
}

}  // namespace

std::optional<FileAttributeSet> ParseAttributeSet(std::string_view text) {
  if (text == "all") return platform::SupportedFileAttributes();
  FileAttributeSet set;
  if (text == "none") return set;
  const FileAttributeSet supported = platform::SupportedFileAttributes();
  const bool known = ForEachNamed(text, [&](std::optional<FileAttribute> attribute) {
    // An attribute that is known but not readable here refuses the whole text, just as an unknown
    // name does; the partly filled set is then dropped.
    if (!attribute || !supported.Has(*attribute)) return false;
    set.Add(*attribute);
    return true;
  });
  if (!known) return std::nullopt;
  return set;
}

FileAttributeSet RecordedAttributeSet(std::string_view names) {
  FileAttributeSet set;
  ForEachNamed(names, [&](std::optional<FileAttribute> attribute) {
    if (attribute) set.Add(*attribute);
    // Returning true even for an unknown name keeps the names after it from being lost.
    return true;
  });
  return set;
}

std::string AttributeSetText(FileAttributeSet set) {
  std::string text;
  for (std::size_t index = 0; index < platform::kFileAttributeCount; ++index) {
    if (!set.Has(AttributeAt(index))) continue;
    if (!text.empty()) text += ',';
    text += platform::FileAttributeName(AttributeAt(index));
  }
  return text.empty() ? "none" : text;
}

FileAttributeSet AttributesIn(const FileAttributeValues& values) {
  FileAttributeSet set;
  for (const auto& value : values) set.Add(value.first);
  return set;
}

FileAttributeSet ComparedAttributes(const std::optional<FileAttributeSet>& listRecords,
                                    const FileAttributeValues& recorded) {
  // Only nullopt falls back to the entry's own values; a list that records an empty set gets
  // nothing compared, even if the entry holds values.
  FileAttributeSet compared = listRecords.value_or(AttributesIn(recorded));
  if (!listRecords && compared.Has(FileAttribute::kType)) compared.Add(FileAttribute::kLinkTarget);
  const FileAttributeSet supported = platform::SupportedFileAttributes();
  FileAttributeSet readable;
  // Keeps the intersection with the supported set: an attribute recorded elsewhere but with no
  // value found here would otherwise count as changed to nothing.
  for (std::size_t index = 0; index < platform::kFileAttributeCount; ++index)
    if (compared.Has(AttributeAt(index)) && supported.Has(AttributeAt(index))) readable.Add(AttributeAt(index));
  return readable;
}

FileAttributeSet DirectoryAttributes(FileAttributeSet set) {
  FileAttributeSet kept;
  for (std::size_t index = 0; index < platform::kFileAttributeCount; ++index) {
    const FileAttribute attribute = AttributeAt(index);
    if (set.Has(attribute) && attribute != FileAttribute::kMTime && attribute != FileAttribute::kLinks)
      kept.Add(attribute);
  }
  return kept;
}

const platform::AttributeDigest& AttributeDigest() {
  // Built once, on the first call, and kept for the life of the program, so callers may hold the
  // reference.
  static const platform::AttributeDigest digest = [](std::string_view bytes) {
    ShaFamily sha(Engine::kSha256);
    sha.Update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    std::array<unsigned char, 64> out;
    const auto digestBytes = sha.Finish(out);
    // The length comes from what Finish returns, not from the 64-byte buffer: 32 bytes for
    // SHA-256, so 64 hex digits.
    return HexText(std::string_view(reinterpret_cast<const char*>(digestBytes.data()), digestBytes.size()));
  };
  return digest;
}

std::vector<AttributeChange> ChangedAttributes(FileAttributeSet compared, const FileAttributeValues& recorded,
                                               const FileAttributeValues& found) {
  std::vector<AttributeChange> changes;
  for (std::size_t index = 0; index < platform::kFileAttributeCount; ++index) {
    const FileAttribute attribute = AttributeAt(index);
    if (!compared.Has(attribute)) continue;
    const std::string_view was = ValueOf(recorded, attribute), is = ValueOf(found, attribute);
    // The values are copied because the views end with `recorded` and `found`, while the changes
    // may outlive both.
    if (was != is) changes.push_back({attribute, std::string(was), std::string(is)});
  }
  return changes;
}

std::string DescribeChanges(const std::vector<AttributeChange>& changes) {
  const auto shown = [](FileAttribute attribute, const std::string& text) {
    // The empty text is caught here, so AttributeForPeople is called only with a real value.
    return text.empty() ? std::string("none") : platform::AttributeForPeople(attribute, text);
  };
  std::string text;
  for (const AttributeChange& change : changes) {
    if (!text.empty()) text += "; ";
    text += std::string(platform::FileAttributeName(change.attribute)) + " " + shown(change.attribute, change.recorded) +
            " -> " + shown(change.attribute, change.found);
  }
  return text;
}

}  // namespace velmora
