// SPDX-License-Identifier: Apache-2.0
#include "lists/object_list.h"

#include <cmath>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <variant>

#include <pugixml.hpp>

#include "lists/attributes.h"
#include "platform/ascii.h"
#include "platform/code_page.h"
#include "platform/paths.h"
#include "shared/number_text.h"
#include "shared/xml_load.h"

namespace velmora {

namespace {

using platform::Fail;

// Large enough that a piece's tree costs little to set up, small enough that it is a
// small part of the list's own bytes: about 350 entries of a list make-list writes.
constexpr std::size_t kPieceBytes = 64 * 1024;

// How often the reading looks at its abort flag, in entries.
constexpr std::size_t kAbortStride = 1024;

// Any decimal number, integral or not.
std::optional<double> ParseNumber(std::string_view text) {
  const auto value = ParseListNumber<double>(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// A number (zero is false, any other true) or the words true and false in any case.
std::optional<bool> ParseBoolean(std::string_view text) {
  const std::string_view trimmed = TrimBlanks(text);
  if (EqualsIgnoreAsciiCase(trimmed, "true")) return true;
  if (EqualsIgnoreAsciiCase(trimmed, "false")) return false;
  if (const auto number = ParseNumber(trimmed)) return *number != 0;
  return std::nullopt;
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// A parsed (UTF-8) value in the ANSI code page. Every ANSI code page holds ASCII as it
// is, so ASCII text needs no conversion and may stay where it stands.
std::string ToAnsi(std::string_view utf8) { return IsAscii(utf8) ? std::string(utf8) : platform::Utf8ToAnsi(utf8); }

// A text that reads as empty in the ANSI code page.
bool IsEmptyText(const char* utf8) { return *utf8 == '\0' || ToAnsi(utf8).empty(); }

// A verified entry as parsed: the texts still UTF-8, in the parsed tree.
struct ParsedEntry {
  const char* name;
  const char* path;
  const char* hash;
  std::int64_t size;
  std::int16_t alg;
  bool obj;
  std::shared_ptr<const platform::FileAttributeValues> attributes;  // none: no attributes
};

// A verified entry as read, its texts in the ANSI code page: each a view into the list's
// text where it stands there as read, else into the parsed tree or into texts the reading
// keeps; a taker that keeps the entry copies those before they go.
struct ReadEntry {
  std::string_view name;
  std::string_view path;
  std::string_view hash;
  std::int64_t size;
  std::int16_t alg;
  bool obj;
  std::shared_ptr<const platform::FileAttributeValues> attributes;  // none: no attributes
  // The path is that of the verified entry read before it in the same reading (a piece, or
  // the whole document), and the name does not come before that entry's: known where the
  // texts are still at hand, so the taker need not look at them again.
  bool pathAsBefore = false;
  bool nameInOrder = false;
};

// A record of a list beside its entries: a directory, or the attributes the list records.
using ListRecord = std::variant<ListedDirectory, platform::FileAttributeSet>;

// The attribute an entry's XML attribute of that name holds, if any. Most attributes an
// entry has are the original ones, which fall out at the first letter or two.
std::optional<platform::FileAttribute> AttributeNamed(std::string_view name) {
  switch (name.empty() ? '\0' : name.front()) {
    case 'a': case 'f': case 'g': case 'i': case 'l': case 'm': case 'o': case 's': case 't': case 'x':
      return platform::FileAttributeNamed(name);
    default:
      return std::nullopt;
  }
}

// Puts the file attributes an entry records into `values`, in FileAttribute order, in the
// ANSI code page. An attribute written twice counts once, as its first writing, the way
// every other attribute of an entry is read.
void ReadAttributesOf(const pugi::xml_node& entry, platform::FileAttributeValues& values) {
  values.clear();
  for (const pugi::xml_attribute& attribute : entry.attributes()) {
    const auto which = AttributeNamed(attribute.name());
    if (!which) continue;
    const auto at = std::ranges::lower_bound(values, *which, {}, &platform::FileAttributeValue::first);
    if (at == values.end() || at->first != *which) values.emplace(at, *which, ToAnsi(attribute.value()));
  }
}

platform::FileAttributeValues AttributesOf(const pugi::xml_node& entry) {
  platform::FileAttributeValues values;
  ReadAttributesOf(entry, values);
  return values;
}

// The attributes of the entries of one reading, one set shared by the entries in a row
// that record the same (the files of a directory mostly do), so that an entry costs no
// copy of its own.
class SharedAttributes {
 public:
  std::shared_ptr<const platform::FileAttributeValues> Of(const pugi::xml_node& entry) {
    ReadAttributesOf(entry, read_);
    if (read_.empty()) return nullptr;
    if (!last_ || *last_ != read_) last_ = std::make_shared<const platform::FileAttributeValues>(read_);
    return last_;
  }

 private:
  platform::FileAttributeValues read_;  // its room kept from entry to entry
  std::shared_ptr<const platform::FileAttributeValues> last_;
};

// What one piece of a list read piecewise gives, to be taken in document order.
struct PieceEntries {
  std::vector<ReadEntry> entries;
  // Each record with the number of the piece's entries before it.
  std::vector<std::pair<std::size_t, ListRecord>> records;
  std::deque<std::string> texts;  // texts of the entries that the piece's tree held
  std::vector<vtvitem> ignored;
  platform::Status status;
};

// Reads the attributes of one entry; errors name the entry (1 = first) and attribute.
class EntryReader {
 public:
  EntryReader(pugi::xml_node entry, std::size_t index) : entry_(entry), index_(index) {}

  const char* Raw(const char* name) const { return entry_.attribute(name).value(); }
  bool Has(const char* name) const { return !entry_.attribute(name).empty(); }
  const pugi::xml_node& Node() const { return entry_; }
  std::string Text(const char* name) const { return ToAnsi(Raw(name)); }

  // Missing or not a whole number in range: an error naming the entry and attribute.
  template <class T>
  platform::Result<T> Integer(const char* name, const char* what) const {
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

  // Whether the entry is a directory record, of an entry whose check is 0.
  bool IsDirectoryRecord() const {
    const pugi::xml_attribute attribute = entry_.attribute("dir");
    return attribute && ParseBoolean(attribute.value()).value_or(false);
  }

  // An entry is ignored when "check" is a number equal to 0; without "check" it is not.
  platform::Result<bool> CheckIsZero() const {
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
  vtvitem item;
  item.name = reader.Text("name");
  item.path = reader.Text("path");
  item.hash = reader.Text("hash");
  item.alg = reader.Integer<std::int16_t>("alg", "").value_or(0);
  item.obj = reader.Boolean("obj").value_or(false);
  return item;
}

platform::Result<ParsedEntry> VerifiedEntry(const EntryReader& reader, SharedAttributes& attributes) {
  const auto size = reader.Integer<std::int64_t>("size", "a signed 64-bit integer");
  if (!size) return std::unexpected(size.error());
  const auto alg = reader.Integer<std::int16_t>("alg", "a signed 16-bit integer");
  if (!alg) return std::unexpected(alg.error());
  const auto obj = reader.Boolean("obj");
  if (!obj) return std::unexpected(obj.error());
  return ParsedEntry{reader.Raw("name"), reader.Raw("path"), reader.Raw("hash"), *size, *alg, *obj,
                     attributes.Of(reader.Node())};
}

platform::Status Stopped() {
  return Fail(kObjectListReadingStopped, "the reading of the object list was stopped");
}

// A parsed text in the ANSI code page, as ReadEntry holds it: in the list's text where the
// piece shows it standing there, in the tree when there is no piece (the document parsed
// whole lives through the reading), else a copy in `texts`, which outlives the piece.
std::string_view EntryText(const char* parsed, const XmlPiece* piece, std::deque<std::string>& texts) {
  const std::string_view utf8(parsed);
  if (!IsAscii(utf8)) return texts.emplace_back(platform::Utf8ToAnsi(utf8));
  if (piece == nullptr) return utf8;
  if (const auto inText = piece->InText(parsed)) return *inText;
  return texts.emplace_back(utf8);
}

// A directory record as read; nothing about it may stop the reading.
ListedDirectory DirectoryRecord(const EntryReader& reader) {
  return {reader.Text("path"), ExcludesFromText(reader.Text("excludes")), AttributesOf(reader.Node()), 0};
}

// Reads the entries under `root`, numbering them on from `index`; `take(entry)` keeps
// a verified one, `takeDirectory(record)` a directory record.
template <class Take, class TakeRecord>
platform::Status ReadEntries(const pugi::xml_node& root, const XmlPiece* piece, std::size_t& index,
                             std::deque<std::string>& texts, Take&& take, TakeRecord&& takeRecord,
                             std::vector<vtvitem>* ignoredItems, const std::atomic<bool>* abort) {
  SharedAttributes attributes;
  std::string previousPath, previousName;  // of the verified entry before, as taken
  bool anyBefore = false;
  for (const pugi::xml_node& entry : root.children()) {
    if (entry.type() != pugi::node_element) continue;
    if (abort != nullptr && index % kAbortStride == 0 && abort->load(std::memory_order_relaxed)) return Stopped();
    const EntryReader reader(entry, ++index);
    const auto ignored = reader.CheckIsZero();
    if (!ignored) return std::unexpected(ignored.error());
    if (*ignored && reader.IsDirectoryRecord()) {
      takeRecord(ListRecord(DirectoryRecord(reader)));
      continue;
    }
    if (*ignored && reader.Has(kAttributeSetName)) {
      takeRecord(ListRecord(RecordedAttributeSet(reader.Text(kAttributeSetName))));
      continue;
    }
    if (*ignored || IsEmptyText(reader.Raw("hash"))) {
      if (ignoredItems != nullptr) ignoredItems->push_back(IgnoredItem(reader));
      continue;
    }
    const auto verified = VerifiedEntry(reader, attributes);
    if (!verified) return std::unexpected(verified.error());
    ReadEntry read{EntryText(verified->name, piece, texts), EntryText(verified->path, piece, texts),
                   EntryText(verified->hash, piece, texts), verified->size, verified->alg, verified->obj,
                   std::move(verified->attributes)};
    read.pathAsBefore = anyBefore && read.path == previousPath;
    read.nameInOrder = read.pathAsBefore && read.name >= previousName;
    if (!read.pathAsBefore) previousPath.assign(read.path);
    previousName.assign(read.name);
    anyBefore = true;
    take(read);
  }
  return {};
}

// Reads the list `text` (prepared by ConvertForParser) piece by piece on `workers`
// threads, or whole when it cannot be cut; `take(entry)` keeps a verified entry, in
// document order, on the calling thread; `restart()` forgets what was taken before the
// reading starts again.
template <class Take, class TakeRecord, class Restart>
platform::Status ReadList(std::string_view text, bool converted, unsigned workers, Take&& take,
                          TakeRecord&& takeRecord, Restart&& restart, std::vector<vtvitem>* ignored,
                          const std::atomic<bool>* abort) {
  const pugi::xml_encoding encoding = converted ? pugi::encoding_utf8 : pugi::encoding_auto;
  platform::Status status;
  const auto readInPieces = [&](xml_pieces::Cutting cutting) {
    return ReadXmlPiecewise<PieceEntries>(
        text, pugi::parse_default, encoding, kPieceBytes, cutting, workers,
        [&](const XmlPiece& piece) {
          PieceEntries read;
          // Numbered within the piece: a piece that fails sends the reading to the whole
          // document, which numbers the entries for its error.
          std::size_t index = 0;
          read.status = ReadEntries(
              piece.root, &piece, index, read.texts, [&](const ReadEntry& entry) { read.entries.push_back(entry); },
              [&](ListRecord&& record) { read.records.emplace_back(read.entries.size(), std::move(record)); },
              ignored != nullptr ? &read.ignored : nullptr, abort);
          return read;
        },
        [&](PieceEntries&& read) {
          if (!read.status) {
            status = std::move(read.status);
            return false;
          }
          auto record = read.records.begin();
          for (std::size_t at = 0; at <= read.entries.size(); ++at) {
            for (; record != read.records.end() && record->first == at; ++record) takeRecord(std::move(record->second));
            if (at < read.entries.size()) take(read.entries[at]);
          }
          if (ignored != nullptr)
            ignored->insert(ignored->end(), std::make_move_iterator(read.ignored.begin()),
                            std::make_move_iterator(read.ignored.end()));
          return true;
        });
  };
  const auto startAgain = [&] {
    restart();
    if (ignored != nullptr) ignored->clear();
  };
  // Lists of flat entries are cut where the cutting jumps to; any other list is cut again
  // after a look at every byte.
  PiecewiseRead read = readInPieces(xml_pieces::Cutting::kJumping);
  if (read == PiecewiseRead::NotSplit) {
    startAgain();
    read = readInPieces(xml_pieces::Cutting::kScanning);
  }
  if (read == PiecewiseRead::Read) return {};
  // A value that does not convert is reported only if the whole document is well-formed,
  // which the pieces after it have not all shown yet: the whole document says.
  if (read == PiecewiseRead::Stopped && status.error().code == kObjectListReadingStopped) return status;

  startAgain();
  pugi::xml_document document;
  if (auto parsed = ParseXmlText(document, text, pugi::parse_default, encoding, "object list"); !parsed)
    return parsed;
  // The parser refuses a document without a root element, so there is always one here.
  std::size_t index = 0;
  std::deque<std::string> texts;
  return ReadEntries(
      document.document_element(), nullptr, index, texts,
      [&](const ReadEntry& entry) {
        take(entry);
        texts.clear();  // taken: the taker has copied what it keeps
      },
      takeRecord, ignored, abort);
}

}  // namespace

// Fills ObjectItems: a text stays a view into the list's bytes where it stands there as
// read; any other is kept once, and a path equal to the one before it is shared.
class CompactEntries {
 public:
  // `items` keep `text`, the list being read.
  CompactEntries(ObjectItems& items, std::string&& text) : items_(items) { items_.bytes_ = std::move(text); }
  std::string_view Text() const { return items_.bytes_; }

  void Take(const ReadEntry& entry) {
    const std::string_view name = Keep(entry.name);
    if (items_.paths_.empty() || (!entry.pathAsBefore && items_.paths_.back() != entry.path)) {
      items_.paths_.push_back(Keep(entry.path));
      items_.pathRuns_.push_back({items_.entries_.size(), true});
    } else if (entry.pathAsBefore ? !entry.nameInOrder : name < items_.entries_.back().name) {
      items_.pathRuns_.back().namesInOrder = false;
    }
    items_.entries_.push_back({name, Keep(entry.hash), entry.size,
                               static_cast<std::uint32_t>(items_.paths_.size() - 1), AttributeSet(entry.attributes),
                               entry.alg, entry.obj});
  }

  void TakeRecord(ListRecord&& record) {
    if (auto* attributes = std::get_if<platform::FileAttributeSet>(&record)) {
      items_.recordedAttributes_ = *attributes;
      return;
    }
    auto& directory = std::get<ListedDirectory>(record);
    directory.position = items_.entries_.size();
    items_.directories_.push_back(std::move(directory));
  }

  void Restart() {
    items_.kept_.clear();
    items_.paths_.clear();
    items_.pathRuns_.clear();
    items_.entries_.clear();
    items_.directories_.clear();
    items_.attributeSets_.resize(1);
    items_.recordedAttributes_.reset();
    lastAttributes_ = 0;
    lastShared_.reset();
  }

 private:
  // `text` for good: as it is when it points into the list's bytes, else a copy kept.
  std::string_view Keep(std::string_view text) {
    const std::string_view bytes = items_.bytes_;
    const std::less_equal<const char*> notAfter;
    if (notAfter(bytes.data(), text.data()) && notAfter(text.data() + text.size(), bytes.data() + bytes.size()))
      return text;
    return items_.kept_.emplace_back(text);
  }

  // The index of `values` among the sets kept: the files of a directory mostly share one,
  // so the set before is tried first (the very same set, then one equal to it), and each
  // other is looked up once.
  std::uint32_t AttributeSet(const std::shared_ptr<const platform::FileAttributeValues>& values) {
    if (!values) return 0;
    if (values == lastShared_ || items_.attributeSets_[lastAttributes_] == *values) return lastAttributes_;
    const auto [known, added] = setIndex_.try_emplace(*values, static_cast<std::uint32_t>(items_.attributeSets_.size()));
    if (added) items_.attributeSets_.push_back(*values);
    lastShared_ = values;
    return lastAttributes_ = known->second;
  }

  ObjectItems& items_;
  std::map<platform::FileAttributeValues, std::uint32_t> setIndex_;
  std::uint32_t lastAttributes_ = 0;
  std::shared_ptr<const platform::FileAttributeValues> lastShared_;  // the set lastAttributes_ was taken from
};

std::string ObjectDisplayName(const vtvitem& item) {
  return item.obj ? item.path + "\\" + item.name : item.path + item.name;
}

bool NamesDirectory(const vtvitem& item) { return !item.obj && item.name.empty(); }

std::size_t PathLengthOf(std::string_view fullName) {
  return fullName.find_last_of(platform::PathSeparators()) + 1;
}

std::string ExcludesText(const std::vector<std::string>& excludes) {
  std::string text;
  for (const std::string& glob : excludes) {
    if (&glob != &excludes.front()) text += ';';
    for (char c : glob) {
      if (c == '%') text += "%25";
      else if (c == ';') text += "%3B";
      else text += c;
    }
  }
  return text;
}

std::vector<std::string> ExcludesFromText(std::string_view text) {
  std::vector<std::string> excludes;
  if (text.empty()) return excludes;
  std::string glob;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    if (at == text.size() || text[at] == ';') {
      excludes.push_back(std::move(glob));
      glob.clear();
    } else if (text.substr(at, 3) == "%25") {
      glob += '%';
      at += 2;
    } else if (text.substr(at, 3) == "%3B") {
      glob += ';';
      at += 2;
    } else {
      glob += text[at];
    }
  }
  return excludes;
}

vtvitem ObjectItems::operator[](std::size_t index) const {
  const Entry& entry = entries_[index];
  return {std::string(entry.name), std::string(paths_[entry.path]), entry.size, std::string(entry.hash), entry.alg,
          entry.obj};
}

void ObjectItems::clear() {
  directories_ = {};
  attributeSets_ = {platform::FileAttributeValues{}};
  recordedAttributes_.reset();
  entries_ = {};
  paths_ = {};
  pathRuns_ = {};
  kept_ = {};
  bytes_ = {};
}

platform::Status ReadObjectItems(std::string_view xmlBytes, std::vector<vtvitem>& items,
                                 std::vector<vtvitem>* ignored) {
  const auto converted = ConvertForParser(xmlBytes, "object list");
  if (!converted) return std::unexpected(converted.error());
  const std::string_view text = *converted ? std::string_view(**converted) : xmlBytes;
  const std::size_t first = items.size();
  auto status = ReadList(
      text, converted->has_value(), 1,
      [&](const ReadEntry& entry) {
        items.push_back({std::string(entry.name), std::string(entry.path), entry.size, std::string(entry.hash),
                         entry.alg, entry.obj, entry.attributes ? *entry.attributes : platform::FileAttributeValues{}});
      },
      [](ListRecord&&) {}, [&] { items.resize(first); }, ignored, nullptr);
  if (!status) {
    items.clear();
    if (ignored != nullptr) ignored->clear();
  }
  return status;
}

platform::Status ReadObjectItems(std::string&& xmlBytes, ObjectItems& items, std::vector<vtvitem>* ignored,
                                 const std::atomic<bool>* abort, unsigned workers) {
  items.clear();
  auto converted = ConvertForParser(xmlBytes, "object list");
  if (!converted) return std::unexpected(converted.error());
  CompactEntries entries(items, *converted ? std::move(**converted) : std::move(xmlBytes));
  auto status = ReadList(
      entries.Text(), converted->has_value(), workers, [&](const ReadEntry& entry) { entries.Take(entry); },
      [&](ListRecord&& record) { entries.TakeRecord(std::move(record)); }, [&] { entries.Restart(); },
      ignored, abort);
  if (!status) {
    items.clear();
    if (ignored != nullptr) ignored->clear();
  }
  return status;
}

}  // namespace velmora
