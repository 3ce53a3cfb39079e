// SPDX-License-Identifier: Apache-2.0
#include "lists/object_list_text.h"

#include <algorithm>
#include <array>

#include "lists/attributes.h"
#include "platform/code_page.h"

namespace velmora {

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
// How much rendered text an ObjectListText gathers before handing it on.
constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

// An attribute value escaped as pugixml escapes it, so that lists keep their bytes:
// '&', '<' and '"' as entities, control characters as two-digit character references,
// '>' and '\'' as they are. Runs of plain characters are appended whole.
constexpr auto kNeedsEscape = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 32; ++c) table[c] = true;
  table['&'] = table['<'] = table['"'] = true;
  return table;
}();

bool NeedsEscape(char c) { return kNeedsEscape[static_cast<unsigned char>(c)]; }

void AppendAttribute(std::string& out, std::string_view name, std::string_view utf8) {
  out += ' ';
  out += name;
  out += "=\"";
  for (;;) {
    const std::size_t plain = static_cast<std::size_t>(std::ranges::find_if(utf8, NeedsEscape) - utf8.begin());
    out.append(utf8.substr(0, plain));
    if (plain == utf8.size()) break;
    const char c = utf8[plain];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '"') out += "&quot;";
    else out += {'&', '#', static_cast<char>('0' + byte / 10), static_cast<char>('0' + byte % 10), ';'};
    utf8.remove_prefix(plain + 1);
  }
  out += '"';
}

// The same for a text in the ANSI code page. ASCII, which checksum texts always are and
// most names are, is the same in every ANSI code page and in UTF-8, so it needs no
// conversion.
void AppendAnsiAttribute(std::string& out, std::string_view name, std::string_view ansi) {
  if (std::ranges::all_of(ansi, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    AppendAttribute(out, name, ansi);
  else
    AppendAttribute(out, name, platform::AnsiToUtf8(ansi));
}

// A file's attributes, each under its own name, after the original ones.
void AppendFileAttributes(std::string& out, const platform::FileAttributeValues& attributes) {
  for (const auto& [attribute, text] : attributes)
    AppendAnsiAttribute(out, platform::FileAttributeName(attribute), text);
}

}  // namespace

void ObjectListText::Render(const vtvitem& item, std::string& out) {
  out += "  <object";
  AppendAttribute(out, "check", "1");
  AppendAnsiAttribute(out, "hash", item.hash);
  AppendAnsiAttribute(out, "name", item.name);
  AppendAnsiAttribute(out, "path", item.path);
  AppendAttribute(out, "size", std::to_string(item.size));
  AppendAttribute(out, "alg", std::to_string(item.alg));
  AppendAttribute(out, "obj", item.obj ? "1" : "0");
  AppendFileAttributes(out, item.attributes);
  out += " />\n";
}

std::string ObjectListText::Element(const vtvitem& item) {
  std::string element;
  // Room for the texts and the markup around them at once; a text that needs escaping
  // grows it once more.
  constexpr std::size_t kMarkupBytes = 112;
  constexpr std::size_t kAttributeMarkupBytes = 12;
  std::size_t size = kMarkupBytes + item.hash.size() + item.name.size() + item.path.size();
  for (const auto& attribute : item.attributes) size += kAttributeMarkupBytes + attribute.second.size();
  element.reserve(size);
  Render(item, element);
  return element;
}

void ObjectListText::Add(const vtvitem& item) {
  BeginElement();
  ++count_;
  Render(item, text_);
  EndElement();
}

void ObjectListText::AddRendered(std::string_view element) {
  BeginElement();
  ++count_;
  text_ += element;
  EndElement();
}

void ObjectListText::AddDirectory(const ListedDirectory& record) {
  BeginElement();
  text_ += "  <object";
  AppendAttribute(text_, "check", "0");
  AppendAttribute(text_, "dir", "1");
  AppendAnsiAttribute(text_, "path", record.path);
  if (!record.excludes.empty()) AppendAnsiAttribute(text_, "excludes", ExcludesText(record.excludes));
  AppendFileAttributes(text_, record.attributes);
  text_ += " />\n";
  EndElement();
}

void ObjectListText::AddAttributeSet(platform::FileAttributeSet attributes) {
  BeginElement();
  text_ += "  <object";
  AppendAttribute(text_, "check", "0");
  AppendAttribute(text_, kAttributeSetName, AttributeSetText(attributes));
  text_ += " />\n";
  EndElement();
}

void ObjectListText::BeginElement() {
  if (!begun_) text_.append(kDeclaration).append("<objects>\n");
  begun_ = true;
}

void ObjectListText::EndElement() {
  if (text_.size() >= kPieceBytes) Hand();
}

void ObjectListText::Hand() {
  if (handed_) handed_ = sink_(text_);
  text_.clear();
}

platform::Status ObjectListText::Finish() {
  if (!begun_)
    text_.append(kDeclaration).append("<objects />\n");
  else
    text_ += "</objects>\n";
  Hand();
  return handed_;
}

std::string RenderObjectList(const std::vector<vtvitem>& items) {
  std::string rendered;
  ObjectListText text([&](std::string_view piece) {
    rendered += piece;
    return platform::Status{};
  });
  for (const vtvitem& item : items) text.Add(item);
  (void)text.Finish();  // appending to memory does not fail
  return rendered;
}

}  // namespace velmora
