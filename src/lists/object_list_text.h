// SPDX-License-Identifier: Apache-2.0
#pragma once
// Rendering object lists: the XML text that ReadObjectItems reads back, entry by entry.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/object_list.h"
#include "platform/result.h"

namespace velmora {

// The text of an object list, rendered one entry at a time as UTF-8 XML with its
// declaration: one element per item holding check, hash, name, path, size, alg and obj
// (0 or 1), then the file's attributes; texts are converted from the ANSI code page. The same bytes for the same
// entries however they are added. The text goes to `sink` in pieces of about a MiB as it
// grows, so a long list is never held whole.
class ObjectListText {
 public:
  using Sink = std::function<platform::Status(std::string_view piece)>;
  explicit ObjectListText(Sink sink) : sink_(std::move(sink)) {}
  void Add(const vtvitem& item);
  // Adds an element that Element gave (on another thread, say).
  void AddRendered(std::string_view element);
  // The item's element, as Add adds it.
  static std::string Element(const vtvitem& item);
  // Adds a directory record (check 0, dir 1, its path, excludes and attributes).
  void AddDirectory(const ListedDirectory& record);
  // Adds the record of the attributes the list records (check 0 and their names).
  void AddAttributeSet(platform::FileAttributeSet attributes);
  // The entries added, directory records not counted.
  std::size_t EntryCount() const { return count_; }
  // Hands the rest of the text to the sink. Nothing when the sink took every piece, else
  // its first failure, after which it was handed nothing more. This object is then spent.
  platform::Status Finish();

 private:
  // Appends the item's element to `out`.
  static void Render(const vtvitem& item, std::string& out);
  void BeginElement();
  void EndElement();
  void Hand();

  Sink sink_;
  std::string text_;  // rendered and not yet handed over
  bool begun_ = false;  // the declaration and the root's start tag are rendered
  std::size_t count_ = 0;
  platform::Status handed_;
};

// The text of a list of these entries, as ObjectListText renders it.
std::string RenderObjectList(const std::vector<vtvitem>& items);

}  // namespace velmora
