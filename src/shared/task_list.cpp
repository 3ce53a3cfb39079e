// SPDX-License-Identifier: Apache-2.0
#include "shared/task_list.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <pugixml.hpp>

#include "platform/code_page.h"
#include "shared/config.h"
#include "shared/number_text.h"
#include "shared/stored_text.h"
#include "shared/xml_load.h"

namespace velmora {
namespace {

constexpr char kRootName[] = "VLTaskList";
constexpr char kNodeName[] = "Node";
// Only 2 and 0 are written, but the readers split the other values differently: the desktop takes
// 2 alone as checked, the service skips 0 alone. A Node with check 1 is therefore unchecked in the
// desktop's entries and still a task for the service.
constexpr int kChecked = 2;
constexpr int kUnchecked = 0;

// The one rule for the check attribute, in every program: a task is inactive only when
// its check is 0. The task manager writes only 2 and 0; any other value another writer
// put there keeps the task running, as the service has always run it, and the task
// manager and `velmora task list` then show it checked, so a save keeps it active.
bool IsActive(int check) { return check != kUnchecked; }

class StringWriter : public pugi::xml_writer {
 public:
  void write(const void* data, size_t size) override {
    // pugixml delivers its output in chunks, so each call has to append to what came before.
    bytes.append(static_cast<const char*>(data), size);
  }
  std::string bytes;
};

void AppendText(pugi::xml_node parent, const char* text) {
  parent.append_child(pugi::node_pcdata).set_value(text);
}

void AppendNode(pugi::xml_node root, const TaskEntry& entry) {
  pugi::xml_node node = root.append_child(kNodeName);
  node.append_attribute("check") = entry.checked ? kChecked : kUnchecked;
  // pugixml copies the value, so the temporary UTF-8 string needs to live only until the end of
  // the statement.
  node.append_attribute("name") = platform::AnsiToUtf8(entry.task.name).c_str();
  node.append_attribute("path") = platform::AnsiToUtf8(entry.task.path).c_str();
  node.append_attribute("freq") = entry.task.freq;
  node.append_attribute("date") = entry.task.date;
  node.append_attribute("time") = entry.task.time;
}

// How a child of the root is named in error messages: its position (from 1) and what it is.
std::string Describe(pugi::xml_node child, std::size_t position) {
  std::string what;
  switch (child.type()) {
    case pugi::node_element: what = std::string("<") + child.name() + ">"; break;
    case pugi::node_comment: what = "(comment)"; break;
    case pugi::node_pi: what = "(processing instruction)"; break;
    default: what = "(text)"; break;
  }
  return "task list element " + std::to_string(position) + " " + what;
}

// Reads the attributes of one child of the root; every failure names the child.
class ChildReader {
 public:
  ChildReader(pugi::xml_node child, std::size_t position) : child_(child), position_(position) {}

  platform::Result<int> Check() const { return Integer<int>("check", "an integer"); }

  // Stops at the first attribute that fails, in the order name, path, freq, date, time, so an
  // error names one attribute even if several are bad. The check mark is not looked at here; the
  // parsers read it first with Check.
  platform::Result<vtvtask> Task() const {
    vtvtask task;
    auto name = Text("name");
    if (!name) return std::unexpected(name.error());
    auto path = Text("path");
    if (!path) return std::unexpected(path.error());
    auto freq = Integer<std::int16_t>("freq", "a 16-bit integer");
    if (!freq) return std::unexpected(freq.error());
    auto date = Integer<std::int16_t>("date", "a 16-bit integer");
    if (!date) return std::unexpected(date.error());
    auto time = Integer<std::int16_t>("time", "a 16-bit integer");
    if (!time) return std::unexpected(time.error());
    return vtvtask{std::move(*name), std::move(*path), *freq, *date, *time};
  }

 private:
  platform::Result<pugi::xml_attribute> Attribute(const char* name) const {
    pugi::xml_attribute attribute = child_.attribute(name);
    // Comments and processing instructions have no attributes and so fail here. A comment as the
    // second child gives: task list element 2 (comment): attribute "check" is missing.
    if (!attribute) return Failure(std::string("attribute \"") + name + "\" is missing");
    return attribute;
  }

  platform::Result<std::string> Text(const char* name) const {
    auto attribute = Attribute(name);
    if (!attribute) return std::unexpected(attribute.error());
    // pugixml holds values as UTF-8 whatever the file's encoding was, hence the conversion. An
    // empty value is passed on; only an absent attribute is an error.
    return platform::Utf8ToAnsi(attribute->value());
  }

  // A whole number in the range of T, read as the object list's numbers are.
  template <class T>
  platform::Result<T> Integer(const char* name, const char* kind) const {
    // T sets the accepted range and kind must describe the same range: 40000 fits the int of check
    // but not the 16 bits of freq.
    auto attribute = Attribute(name);
    if (!attribute) return std::unexpected(attribute.error());
    const std::string_view text = attribute->value();
    const auto value = ParseListNumber<T>(text);
    if (!value)
      return Failure(std::string("attribute \"") + name + "\" value \"" + std::string(text) +
                     "\" is not " + kind);
    return *value;
  }

  std::unexpected<platform::Error> Failure(const std::string& what) const {
    return platform::Fail(platform::errc::kInvalidParameter, Describe(child_, position_) + ": " + what);
  }

  pugi::xml_node child_;
  std::size_t position_;
};

// Every child of the document element is a task, whatever its name or kind; comments
// and processing instructions are kept so that they fail as tasks instead of vanishing.
// Whitespace between elements is not a child.
platform::Result<pugi::xml_node> LoadRoot(pugi::xml_document& document, std::string_view bytes) {
  if (auto loaded = LoadXml(document, bytes, pugi::parse_default | pugi::parse_comments | pugi::parse_pi, "task list");
      !loaded)
    return std::unexpected(loaded.error());
  return document.document_element();
}

// Visits the root's children in document order with their position from 1; stops at and
// returns the first error.
template <class Visit>
platform::Status ForEachChild(std::string_view bytes, Visit visit) {
  // The document owns the tree and ends with this call, while a ChildReader holds just a handle
  // into it. A visitor must copy out what it keeps, as the parsers do with strings and numbers.
  pugi::xml_document document;
  auto root = LoadRoot(document, bytes);
  if (!root) return std::unexpected(root.error());
  std::size_t position = 0;
  for (pugi::xml_node child : root->children())
    if (auto status = visit(ChildReader(child, ++position)); !status) return status;
  return {};
}

}  // namespace

// BOM, declaration, CR LF, the root with CR LF + two blanks before each Node and CR LF
// after the last, then CR LF. An empty list is the empty-element tag of the root.
std::string SerializeTaskList(const std::vector<TaskEntry>& entries) {
  pugi::xml_document document;
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.append_attribute("version") = "1.0";
  declaration.append_attribute("encoding") = "UTF-16";
  AppendText(document, "\r\n");
  pugi::xml_node root = document.append_child(kRootName);
  for (const TaskEntry& entry : entries) {
    AppendText(root, "\r\n  ");
    AppendNode(root, entry);
  }
  // Without entries the root must stay childless, since even a whitespace node would make pugixml
  // write separate start and end tags.
  if (!entries.empty()) AppendText(root, "\r\n");
  AppendText(document, "\r\n");
  StringWriter writer;
  // format_raw adds no line breaks or indentation, so the text nodes appended above are the whole
  // layout. The byte encoding comes from the last argument, not from the declaration's attribute,
  // so the two must be changed together.
  document.save(writer, "", pugi::format_raw | pugi::format_write_bom, pugi::encoding_utf16_le);
  // A member of a local object is not moved implicitly, so without std::move the return would copy
  // all the bytes.
  return std::move(writer.bytes);
}

platform::Result<std::vector<TaskEntry>> ParseTaskListForDesktop(std::string_view xmlBytes) {
  std::vector<TaskEntry> entries;
  auto status = ForEachChild(xmlBytes, [&](const ChildReader& child) -> platform::Status {
    auto check = child.Check();
    if (!check) return std::unexpected(check.error());
    auto task = child.Task();
    if (!task) return std::unexpected(task.error());
    entries.push_back({IsActive(*check), std::move(*task)});
    return {};
  });
  if (!status) return std::unexpected(status.error());
  return entries;
}

platform::Result<std::vector<vtvtask>> ParseTaskListForService(std::string_view xmlBytes) {
  std::vector<vtvtask> tasks;
  auto status = ForEachChild(xmlBytes, [&](const ChildReader& child) -> platform::Status {
    auto check = child.Check();
    if (!check) return std::unexpected(check.error());
    if (!IsActive(*check)) return {};
    auto task = child.Task();
    if (!task) return std::unexpected(task.error());
    tasks.push_back(std::move(*task));
    return {};
  });
  if (!status) return std::unexpected(status.error());
  return tasks;
}

std::expected<std::vector<TaskEntry>, LoadTaskListError> LoadSealedTaskList(
    CHashManager& hasher, const std::string& directory, std::string_view key) {
  const std::string path = JoinPath(directory, kTaskListFileName);
  std::error_code ignored;
  if (!std::filesystem::exists(path, ignored) && !std::filesystem::exists(SealFileName(path), ignored))
    return std::vector<TaskEntry>{};
  const SealedFile sealed = ReadSealedFile(hasher, path, key, kMaxTaskListBytes);
  if (sealed.result == SealResult::Unreadable)
    return std::unexpected(LoadTaskListError{
        LoadTaskListFailure::SealUnreadable,
        "the seal of " + path + " does not verify (seal file " + SealFileName(path) + " unreadable)"});
  if (sealed.result == SealResult::Mismatch)
    return std::unexpected(LoadTaskListError{
        LoadTaskListFailure::Mismatch,
        "the seal of " + path + " does not verify (" +
            (sealed.fileRead ? std::string(SealVerdictWord(SealResult::Mismatch)) : sealed.readError.message) + ")"});
  auto entries = ParseTaskListForDesktop(sealed.content);
  if (!entries)
    return std::unexpected(LoadTaskListError{LoadTaskListFailure::ParseError, path + ": " + entries.error().message});
  return std::move(*entries);
}

namespace {

SaveTaskListResult SaveOutcome(const WriteSealedFileResult& written) {
  switch (written.outcome) {
    case WriteSealedFileOutcome::Written: return {SaveTaskListOutcome::Saved, {}};
    case WriteSealedFileOutcome::FileNotWritten: return {SaveTaskListOutcome::XmlNotWritten, written.message};
    // Leads to the return below, which also catches an outcome not listed here, so that an unknown
    // result counts as a failure and not as saved.
    case WriteSealedFileOutcome::SealNotWritten: break;
  }
  return {SaveTaskListOutcome::SealNotWritten, written.message};
}

// A task whose name or path would not be stored as it stands, as a save failure.
std::optional<SaveTaskListResult> UnstorableTask(const std::vector<TaskEntry>& entries) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const vtvtask& task = entries[i].task;
    // The name is tested before the path, and only the first bad field of the first bad task is
    // reported. The index is shown from 1, so entries[0] with a bad path reads as "task 1: its
    // path ...".
    const char* field = !SurvivesStoredForm(task.name) ? "name" : !SurvivesStoredForm(task.path) ? "path" : nullptr;
    if (field == nullptr) continue;
    return SaveTaskListResult{SaveTaskListOutcome::XmlNotWritten,
                              "task " + std::to_string(i + 1) + ": its " + field +
                                  " is not valid text in this system's code page; the task list is left as it was"};
  }
  return std::nullopt;
}

}  // namespace

std::string TaskListPath(const std::string& directory) { return JoinPath(directory, kTaskListFileName); }

SaveTaskListResult SaveTaskList(CHashManager& hasher, const std::string& directory,
                                const std::vector<TaskEntry>& entries, std::string_view key) {
  // This has to come before WriteSealedFile: the refusal message says the list is left as it was,
  // which holds because nothing has been written yet.
  if (auto refused = UnstorableTask(entries)) return *refused;
  return SaveOutcome(WriteSealedFile(hasher, TaskListPath(directory), SerializeTaskList(entries), key));
}

SaveTaskListResult SaveTaskList(const SealedFileLock& lock, CHashManager& hasher,
                                const std::vector<TaskEntry>& entries, std::string_view key) {
  // The same check is repeated because this overload does not go through the other one. It passes
  // the lock on in place of a path, so the lock decides which file is written.
  if (auto refused = UnstorableTask(entries)) return *refused;
  return SaveOutcome(WriteSealedFile(lock, hasher, SerializeTaskList(entries), key));
}

}  // namespace velmora
