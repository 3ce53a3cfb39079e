// SPDX-License-Identifier: Apache-2.0
#include "lists/ecs_events.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "checksum/slots.h"
#include "checksum/text_form.h"
#include "platform/file_attributes.h"

namespace velmora {
namespace {

// How a report is filed in the schema's categorisation fields. event.severity: 2 for
// news that all is well, 4 for a finding a person should look at, 7 for a list that can
// no longer be trusted or a service that cannot monitor.
struct Shape {
  // Rows written as {} leave this empty, which EcsObjectEvent tests before it builds anything.
  std::string_view kind;  // event.kind; empty: no record
  std::string_view type;  // event.type (one value)
  int severity = 0;
  std::string_view outcome = {};  // event.outcome, where one is known
};

// In the order of Verdict.
constexpr std::array<Shape, kVerdictCount> kVerdictShapes = {{
    {},                                   // matched
    {"alert", "change", 4},               // changed
    {"alert", "deletion", 4},             // missing
    {"alert", "access", 4, "failure"},    // unreadable
    {},                                   // skipped
    {"alert", "creation", 4},             // added
    {"alert", "change", 4},               // attributes_changed
    {"alert", "change", 3},               // restored: written, and as listed again
}};

// Verdicts take their action from VerdictWord and their category from the kind of object; a notice
// has neither source, so its row carries both. Rows are found by the enumerator's value, so a new
// notice needs its row at the same position.
struct NoticeShape {
  std::string_view action;
  std::string_view category;
  Shape shape;
};

// In the order of ServiceNotice.
constexpr std::array<NoticeShape, 7> kNoticeShapes = {{
    {"list_tampered", "file", {"alert", "change", 7}},
    {"list_verified", "file", {"event", "info", 2}},
    {"gap", "file", {"event", "info", 4}},
    {"watch_failed", "process", {"event", "info", 4, "failure"}},
    {"service_problem", "process", {"event", "info", 7, "failure"}},
    {"service_started", "process", {"event", "start", 2, "success"}},
    {"service_stopped", "process", {"event", "end", 2, "success"}},
}};

// The algorithms the schema has a file.hash field for, by their slot names.
constexpr std::array<std::string_view, 5> kEcsHashes = {"md5", "sha1", "sha256", "sha384", "sha512"};

nlohmann::json EventFields(std::string_view action, std::string_view category, const Shape& shape) {
  // The inner braces make category and type arrays of one element, as the schema allows several
  // values there: {"kind":"alert","category":["file"],"type":["change"],...}.
  nlohmann::json event{{"kind", shape.kind},
                       {"category", {category}},
                       {"type", {shape.type}},
                       {"action", action},
                       {"severity", shape.severity},
                       {"module", "velmora"},
                       {"dataset", "velmora.events"}};
  if (!shape.outcome.empty()) event["outcome"] = shape.outcome;
  return event;
}

nlohmann::json Record(std::string_view action, std::string_view category, const Shape& shape,
                      const EventScope& scope) {
  nlohmann::json record{{"ecs", {{"version", kEcsVersion}}}, {"event", EventFields(action, category, shape)}};
  // Indexing creates the velmora object on first use, so a scope with neither name adds no such
  // key here.
  if (!scope.task.empty()) record["velmora"]["task"] = JsonText(scope.task);
  if (!scope.list.empty()) record["velmora"]["list"] = JsonText(scope.list);
  return record;
}

// A stored text as plain hex where it converts (`hex`), else as it is.
nlohmann::json ChecksumValue(std::string_view text, const std::optional<std::string>& hex) {
  return hex ? nlohmann::json(*hex) : nlohmann::json(JsonText(text));
}

// Fills velmora.checksum and, where the schema has a field for the algorithm, file.hash. Expected
// and actual are converted separately, so one may appear as plain hex while the other keeps its
// stored text.
void AddChecksum(nlohmann::json& record, const vtvitem& item, std::optional<std::string_view> actual) {
  const SlotInfo* slot = FindSlot(item.alg);
  // An unknown slot or one that gives no checksum text leaves the record untouched.
  if (slot == nullptr || slot->form == TextForm::kNothing) return;
  nlohmann::json& checksum = record["velmora"]["checksum"];
  checksum["algorithm"] = slot->name;
  checksum["expected"] = ChecksumValue(item.hash, PlainHexText(item.alg, item.hash));
  // With no present value, the record shows only the expected one.
  if (!actual) return;
  const auto hex = PlainHexText(item.alg, *actual);
  checksum["actual"] = ChecksumValue(*actual, hex);
  const bool named = std::ranges::find(kEcsHashes, slot->name) != kEcsHashes.end();
  // file.hash takes plain hex only, never a text that failed to convert, and never for a registry
  // key. A crc32 result "0xD0E0396A" appears as "d0e0396a" under velmora.checksum but not here, as
  // kEcsHashes does not name crc32.
  if (hex && named && !item.obj) record["file"]["hash"][std::string(slot->name)] = *hex;
}

void AddAttributes(nlohmann::json& record, const std::vector<AttributeChange>& changes) {
  nlohmann::json& attributes = record["velmora"]["attributes"];
  // No value becomes JSON null, so both expected and actual are present for each change. The texts
  // are the stored ones, not the readable forms DescribeChanges gives.
  const auto value = [](const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(JsonText(text)); };
  for (const AttributeChange& change : changes)
    attributes[std::string(platform::FileAttributeName(change.attribute))] = {{"expected", value(change.recorded)},
                                                                               {"actual", value(change.found)}};
}

}  // namespace

std::optional<nlohmann::json> EcsObjectEvent(const vtvitem& item, const OutcomeRecord& outcome,
                                             const EventScope& scope) {
  // The verdict is used as an index without a check, so kVerdictShapes must keep the order of
  // Verdict.
  const Shape& shape = kVerdictShapes[static_cast<std::size_t>(outcome.verdict)];
  if (shape.kind.empty()) return std::nullopt;
  const std::string name = ObjectDisplayName(item);
  nlohmann::json record = Record(VerdictWord(outcome.verdict), item.obj ? "registry" : "file", shape, scope);
  record["message"] = JsonText(std::string(VerdictWord(outcome.verdict)) + ": " + name);
  if (item.obj) {
    // One leading backslash is dropped for registry.key: "\Software\X" gives "Software\X". The
    // path keeps the full display name.
    record["registry"] = {{"path", JsonText(name)}, {"key", JsonText(item.name.starts_with('\\') ? item.name.substr(1) : item.name)}};
  } else {
    record["file"] = {{"path", JsonText(name)}, {"type", outcome.of == RecordOf::Directory ? "dir" : "file"}};
  }
  // Must come after the assignment of record["file"] above, which would replace the whole object
  // and lose a file.hash added earlier. Directories carry no checksum here, and a change of
  // attributes alone reports its values under velmora.attributes instead.
  if (outcome.of == RecordOf::Entry && outcome.verdict != Verdict::AttributesChanged) AddChecksum(record, item, outcome.actual);
  if (outcome.reason) record["error"]["message"] = JsonText(*outcome.reason);
  if (outcome.attributes != nullptr) AddAttributes(record, *outcome.attributes);
  return record;
}

void AddEcsWriters(nlohmann::json& record, const std::vector<platform::ChangeWriter>& writers) {
  if (writers.empty()) return;
  // Gives the process and user objects of one writer; the user stays null when no uid is known,
  // which the callers below test.
  const auto fields = [](const platform::ChangeWriter& writer) {
    nlohmann::json process{{"pid", writer.pid}};
    nlohmann::json user;
    if (!writer.command.empty()) process["name"] = JsonText(writer.command);
    // Zero is a real uid (root), so only negative values count as unknown.
    if (writer.uid >= 0) user["id"] = std::to_string(writer.uid);
    return std::pair{process, user};
  };
  auto [process, user] = fields(writers.front());
  record["process"] = process;
  if (!user.is_null()) record["user"] = user;
  // A single writer is already complete in process and user. With two, pid 10 of uid 0 and pid 11
  // of uid -1, process.pid is 10, user.id is "0", and velmora.writers lists both.
  if (writers.size() < 2) return;
  nlohmann::json& all = record["velmora"]["writers"];
  for (const platform::ChangeWriter& writer : writers) {
    auto [each, eachUser] = fields(writer);
    // An empty object replaces the null user, so each element has the same two keys.
    all.push_back({{"process", each}, {"user", eachUser.is_null() ? nlohmann::json::object() : eachUser}});
  }
}

std::string_view NoticeAction(ServiceNotice notice) { return kNoticeShapes[static_cast<std::size_t>(notice)].action; }

nlohmann::json EcsNoticeEvent(ServiceNotice notice, std::string_view message, const EventScope& scope) {
  const NoticeShape& row = kNoticeShapes[static_cast<std::size_t>(notice)];
  nlohmann::json record = Record(row.action, row.category, row.shape, scope);
  record["message"] = JsonText(message);
  // Only notices in the file category name the list as the file concerned; a process notice with a
  // list keeps it in velmora.list alone.
  if (row.category == "file" && !scope.list.empty()) record["file"]["path"] = JsonText(scope.list);
  return record;
}

std::string Rfc3339Utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // floor rounds towards the past, so times before 1970 also get a fraction that is not negative:
  // one millisecond before the epoch gives 1969-12-31T23:59:59.999Z.
  const auto milliseconds = floor<std::chrono::milliseconds>(when);
  const auto day = floor<days>(milliseconds);
  const year_month_day date(day);
  // What remains after whole days is the time since midnight: 90061005 ms after the epoch is one
  // day and 3661005 ms, giving 1970-01-02T01:01:01.005Z.
  const hh_mm_ss time(milliseconds - day);
  // A four-digit year needs 24 characters and the terminating zero; snprintf never writes past the
  // given size.
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
  return text;
}

void StampEcsEvent(nlohmann::json& record, std::chrono::system_clock::time_point when, std::string_view hostName) {
  record["@timestamp"] = Rfc3339Utc(when);
  // An unknown host name leaves the host field out instead of writing it empty.
  if (!hostName.empty()) record["host"]["name"] = JsonText(hostName);
}

std::string EcsLine(const nlohmann::json& record) {
  // The indent of -1 selects the compact form, and line breaks inside strings are escaped, so one
  // record stays one line. false keeps non-ASCII text as UTF-8, and the replace handler matters
  // because the default one throws on invalid bytes.
  return record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace velmora
