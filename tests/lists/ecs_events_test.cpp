// SPDX-License-Identifier: Apache-2.0
// The records of the event file: what each report gives, field by field, with every field
// outside velmora.* checked against the schema's field names, and the categorisation
// values against the values the schema allows (and expects for each category).
#include "lists/ecs_events.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "checksum/text_form.h"

namespace velmora {
namespace {

using nlohmann::json;

// The schema's fields the records may carry (Elastic Common Schema 8.11).
const std::set<std::string> kEcsFields = {
    "@timestamp",     "ecs.version",    "message",         "event.kind",     "event.category",
    "event.type",     "event.action",   "event.severity",  "event.sequence", "event.module",
    "event.dataset",  "event.outcome",  "file.path",       "file.type",      "file.hash.md5",
    "file.hash.sha1", "file.hash.sha256", "file.hash.sha384", "file.hash.sha512", "registry.path",
    "registry.key",   "host.name",      "error.message", "process.pid",    "process.name",
    "user.id"};
const std::set<std::string> kEventKinds = {"alert", "asset", "enrichment", "event", "metric", "state", "pipeline_error", "signal"};
// Each category with the event types the schema expects of it.
const std::map<std::string, std::set<std::string>> kCategoryTypes = {
    {"file", {"access", "change", "creation", "deletion", "info"}},
    {"registry", {"access", "change", "creation", "deletion"}},
    {"process", {"access", "change", "end", "info", "start"}},
};
const std::set<std::string> kOutcomes = {"failure", "success", "unknown"};

// Every leaf's dotted name; arrays are leaves.
void Flatten(const json& node, const std::string& prefix, std::vector<std::string>& names) {
  // Names are joined with dots on the way down, so an md5 inside hash inside file gives
  // file.hash.md5. An array such as event.category gives one name, and an empty object gives none.
  if (!node.is_object()) {
    names.push_back(prefix);
    return;
  }
  for (const auto& [key, value] : node.items()) Flatten(value, prefix.empty() ? key : prefix + "." + key, names);
}

// Holds the checks that do not depend on the case. A failed ASSERT returns from this helper alone,
// so the calling test still goes on with its own checks.
void ExpectSchemaNames(const json& record) {
  std::vector<std::string> names;
  Flatten(record, "", names);
  for (const std::string& name : names) {
    if (!name.starts_with("velmora.")) {
      EXPECT_TRUE(kEcsFields.contains(name)) << name << " in " << record.dump();
    }
  }
  const json& event = record.at("event");
  EXPECT_TRUE(kEventKinds.contains(event.at("kind").get<std::string>())) << record.dump();
  // A bare JSON string iterates as one element, itself, so without this check the loops below
  // would accept "file" as readily as ["file"].
  ASSERT_TRUE(event.at("category").is_array() && event.at("type").is_array()) << record.dump();
  for (const json& category : event.at("category")) {
    ASSERT_TRUE(kCategoryTypes.contains(category.get<std::string>())) << record.dump();
    // Each type must suit each category of the record: start passes under process and fails under
    // file.
    for (const json& type : event.at("type"))
      EXPECT_TRUE(kCategoryTypes.at(category.get<std::string>()).contains(type.get<std::string>())) << record.dump();
  }
  // The outcome is optional: a changed file's record has none, while an unreadable file's has
  // failure.
  if (event.contains("outcome")) {
    EXPECT_TRUE(kOutcomes.contains(event.at("outcome").get<std::string>()));
  }
  EXPECT_TRUE(event.at("severity").is_number_integer());
  EXPECT_EQ(record.at("ecs").at("version"), "8.11.0");
}

// A digest text as lists store it, of the bytes first, first + 1, ...
std::string DigestText(std::size_t size, unsigned char first) {
  // DigestText and PlainOf called with the same arguments describe the same bytes, so a case can
  // feed in the list form and expect the plain one. With 16 and 0x05 both cover the bytes 05 to 14
  // in hex.
  std::vector<unsigned char> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(first + i);
  std::string text = "0";
  AppendDigestGroups(text, bytes);
  return text;
}
// The same bytes as sha256sum and its kin print them.
std::string PlainOf(std::size_t size, unsigned char first) {
  std::string hex;
  for (std::size_t i = 0; i < size; ++i) {
    char pair[3];
    // first + i is a std::size_t, which %x does not take. The cast also wraps past ff to 00, as in
    // DigestText, so two digits and the null always fit in pair.
    std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned char>(first + i));
    hex += pair;
  }
  return hex;
}

// The path ends in a slash and the name follows it, giving /srv/data/report.txt in the record. Of
// the algorithm numbers passed here, the cases expect 7 to come out as sha256, 5 as md5 and 2 as
// crc32.
vtvitem File(std::int16_t alg, std::string hash) {
  vtvitem item;
  item.path = "/srv/data/";
  item.name = "report.txt";
  item.alg = alg;
  item.hash = std::move(hash);
  return item;
}

// One finding and what its record must show. A case lists only the fields it is about; a pointer
// in absent rules out everything below it too, so /file/hash there means no hash of any algorithm.
struct ObjectCase {
  const char* what;
  vtvitem item;
  OutcomeRecord outcome;
  std::map<std::string, json> fields;  // by JSON pointer
  std::vector<std::string> absent;     // JSON pointers
};

TEST(EcsEventsTest, EachFindingGivesItsRecord) {
  // Expected and actual digests start at different bytes, so a record that swaps the two fails its
  // case.
  const std::string expected256 = DigestText(32, 0x00), actual256 = DigestText(32, 0xA0);
  const std::string expectedMd5 = DigestText(16, 0x10), actualMd5 = DigestText(16, 0x05);
  // The outcome of the attributes case takes the address of this vector, so it must outlive the
  // cases. The empty old link target is expected as a JSON null, not as an empty string.
  const std::vector<AttributeChange> modeChanged = {{platform::FileAttribute::kMode, "0644", "0666"},
                                                    {platform::FileAttribute::kLinkTarget, "", "/etc/shadow"}};
  // The only item with obj set, and its record is expected under registry instead of file. The
  // name begins with a backslash, which registry.key must leave out.
  vtvitem key;
  key.path = "HKEY_LOCAL_MACHINE";
  key.name = "\\SOFTWARE\\Vendor";
  key.obj = true;
  key.alg = 6;
  key.hash = DigestText(20, 0x30);
  const std::string actualKey = DigestText(20, 0x40);
  vtvitem directory;
  directory.path = "/srv/data/";
  // The record is expected to drop the 0x, keep the leading zeros and use lower case: 0000abcd.
  vtvitem crc = File(2, "0x0000ABCD");
  const std::string path = "/srv/data/report.txt";

  const ObjectCase cases[] = {
      {"a changed file: its new hash as file.hash, both as the checksum",
       File(7, expected256), {Verdict::Changed, actual256},
       {{"/event/action", "changed"}, {"/event/kind", "alert"}, {"/event/category", {"file"}},
        {"/event/type", {"change"}}, {"/event/severity", 4}, {"/file/path", path}, {"/file/type", "file"},
        {"/file/hash/sha256", PlainOf(32, 0xA0)}, {"/velmora/checksum/algorithm", "sha256"},
        {"/velmora/checksum/expected", PlainOf(32, 0x00)}, {"/velmora/checksum/actual", PlainOf(32, 0xA0)},
        {"/velmora/task", "System"}, {"/velmora/list", "/srv/lists/system.xml"}},
       {"/error", "/registry", "/event/outcome"}},
      {"a changed file hashed with MD5", File(5, expectedMd5), {Verdict::Changed, actualMd5},
       {{"/file/hash/md5", PlainOf(16, 0x05)}, {"/velmora/checksum/expected", PlainOf(16, 0x10)}},
       {"/file/hash/sha256"}},
      {"a CRC is no hash the schema names: only the checksum, as plain hex", crc, {Verdict::Changed, "0x1234ABCD"},
       {{"/velmora/checksum/algorithm", "crc32"}, {"/velmora/checksum/expected", "0000abcd"},
        {"/velmora/checksum/actual", "1234abcd"}},
       {"/file/hash"}},
      {"a missing file: a deletion with the reason", File(7, expected256),
       {Verdict::Missing, std::nullopt, "cannot open /srv/data/x: No such file or directory"},
       {{"/event/action", "missing"}, {"/event/type", {"deletion"}},
        {"/error/message", "cannot open /srv/data/x: No such file or directory"},
        {"/velmora/checksum/expected", PlainOf(32, 0x00)}},
       {"/file/hash", "/velmora/checksum/actual"}},
      {"an unreadable file: a failed access", File(7, expected256),
       {Verdict::Unreadable, std::nullopt, "cannot open: Permission denied"},
       {{"/event/action", "unreadable"}, {"/event/type", {"access"}}, {"/event/outcome", "failure"}},
       {"/file/hash"}},
      {"an unreadable directory record", directory,
       {Verdict::Unreadable, std::nullopt, "cannot list", RecordOf::Directory},
       {{"/file/path", "/srv/data/"}, {"/file/type", "dir"}},
       {"/velmora/checksum"}},
      {"a file added to a recorded directory", File(0, ""), {Verdict::Added, std::nullopt, std::nullopt, RecordOf::NewFile},
       {{"/event/action", "added"}, {"/event/type", {"creation"}}, {"/file/path", path}},
       {"/velmora/checksum", "/file/hash"}},
      {"attributes changed: each with its old and new value", File(7, expected256),
       {Verdict::AttributesChanged, std::nullopt, std::nullopt, RecordOf::Entry, &modeChanged},
       {{"/event/action", "attributes_changed"}, {"/event/type", {"change"}},
        {"/velmora/attributes/mode", {{"expected", "0644"}, {"actual", "0666"}}},
        {"/velmora/attributes/link", {{"expected", nullptr}, {"actual", "/etc/shadow"}}}},
       {"/velmora/checksum", "/file/hash"}},
      {"changed and restored before its check", File(7, expected256), {Verdict::Restored},
       {{"/event/action", "restored"}, {"/event/type", {"change"}}, {"/event/severity", 3}},
       {"/file/hash"}},
      {"a changed registry key: registry fields, no file hash", key, {Verdict::Changed, actualKey},
       {{"/event/category", {"registry"}}, {"/registry/path", "HKEY_LOCAL_MACHINE\\\\SOFTWARE\\Vendor"},
        {"/registry/key", "SOFTWARE\\Vendor"}, {"/velmora/checksum/actual", PlainOf(20, 0x40)}},
       {"/file"}},
  };
  for (const ObjectCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto record = EcsObjectEvent(c.item, c.outcome, {.task = "System", .list = "/srv/lists/system.xml"});
    ASSERT_TRUE(record.has_value());
    ExpectSchemaNames(*record);
    EXPECT_EQ(record->at("message").get<std::string>().substr(0, VerdictWord(c.outcome.verdict).size()),
              VerdictWord(c.outcome.verdict));
    // A pointer that leads nowhere gives null here, so a missing field fails as a mismatch that
    // prints the record, not as an exception. For the same reason, a top-level null in fields
    // could not tell a null from a missing field.
    for (const auto& [pointer, value] : c.fields)
      EXPECT_EQ(record->value(json::json_pointer(pointer), json()), value) << pointer << " in " << record->dump();
    for (const std::string& pointer : c.absent)
      EXPECT_FALSE(record->contains(json::json_pointer(pointer))) << pointer << " in " << record->dump();
  }
}

// The processes the watch names: the first in the schema's process and user fields, all of
// them under velmora.writers when there are several; one that ended unnamed by its pid.
TEST(EcsEventsTest, TheWritersOfAChangeAreTheProcessAndUser) {
  auto record = *EcsObjectEvent(File(7, DigestText(32, 0)), {Verdict::Changed, DigestText(32, 1)}, {});
  // A single writer fills process and user and leaves no velmora.writers. The numeric uid 1000
  // becomes the string "1000".
  AddEcsWriters(record, {{4242, "sed", 1000}});
  ExpectSchemaNames(record);
  EXPECT_EQ(record["process"], (json{{"pid", 4242}, {"name", "sed"}}));
  EXPECT_EQ(record["user"], (json{{"id", "1000"}}));
  EXPECT_FALSE(record["velmora"].contains("writers"));

  record = *EcsObjectEvent(File(7, DigestText(32, 0)), {Verdict::Restored}, {});
  // An empty command and a uid of -1 mean unknown, and their fields are left out; uid 0 is a real
  // user and gives "0". The first writer stays in process even though the second is better known,
  // and nothing of the second is merged into it.
  AddEcsWriters(record, {{7, "", -1}, {8, "vi", 0}});
  ExpectSchemaNames(record);
  EXPECT_EQ(record["process"], (json{{"pid", 7}}));
  // contains is needed here: operator[] on a record that is not const would add the missing user
  // as null.
  EXPECT_FALSE(record.contains("user"));
  EXPECT_EQ(record["velmora"]["writers"], (json{{{"process", {{"pid", 7}}}, {"user", json::object()}},
                                                {{"process", {{"pid", 8}, {"name", "vi"}}}, {"user", {{"id", "0"}}}}}));

  record = *EcsObjectEvent(File(7, DigestText(32, 0)), {Verdict::Missing}, {});
  AddEcsWriters(record, {});
  EXPECT_FALSE(record.contains("process"));
}

TEST(EcsEventsTest, WhatMatchedOrIsSkippedIsNoEvent) {
  // The actual digest equals the listed one in both rounds. An empty optional, not an empty
  // record, tells the caller that there is nothing to write.
  for (const Verdict verdict : {Verdict::Matched, Verdict::Skipped})
    EXPECT_FALSE(EcsObjectEvent(File(7, DigestText(32, 0)), {verdict, DigestText(32, 0)}, {}).has_value())
        << VerdictWord(verdict);
}

TEST(EcsEventsTest, EachNoticeGivesItsRecord) {
  struct NoticeCase {
    ServiceNotice notice;
    EventScope scope;
    std::map<std::string, json> fields;
  };
  // The first three notices concern a list and carry it in their scope; the others have an empty
  // scope. For a tampered list the list itself is the file, so file.path and velmora.list are the
  // same.
  const NoticeCase cases[] = {
      {ServiceNotice::ListTampered, {.list = "/srv/lists/system.xml"},
       {{"/event/action", "list_tampered"}, {"/event/kind", "alert"}, {"/event/severity", 7},
        {"/file/path", "/srv/lists/system.xml"}, {"/velmora/list", "/srv/lists/system.xml"}}},
      {ServiceNotice::ListVerified, {.list = "/srv/lists/system.xml"},
       {{"/event/action", "list_verified"}, {"/event/severity", 2}}},
      {ServiceNotice::Gap, {.list = "/srv/lists/system.xml"}, {{"/event/action", "gap"}, {"/event/type", {"info"}}}},
      {ServiceNotice::WatchFailed, {}, {{"/event/action", "watch_failed"}, {"/event/outcome", "failure"}}},
      {ServiceNotice::ServiceProblem, {}, {{"/event/action", "service_problem"}, {"/event/severity", 7}}},
      {ServiceNotice::ServiceStarted, {}, {{"/event/action", "service_started"}, {"/event/type", {"start"}}}},
      {ServiceNotice::ServiceStopped, {}, {{"/event/action", "service_stopped"}, {"/event/type", {"end"}}}},
  };
  for (const NoticeCase& c : cases) {
    SCOPED_TRACE(std::string(NoticeAction(c.notice)));
    const json record = EcsNoticeEvent(c.notice, "the report's text", c.scope);
    ExpectSchemaNames(record);
    // A notice's text is kept word for word, whereas an object's message is only checked to begin
    // with its verdict word.
    EXPECT_EQ(record.at("message"), "the report's text");
    for (const auto& [pointer, value] : c.fields)
      EXPECT_EQ(record.value(json::json_pointer(pointer), json()), value) << pointer << " in " << record.dump();
    // With neither list nor task there must be no velmora object at all, rather than one with
    // empty strings.
    if (c.scope.list.empty()) {
      EXPECT_FALSE(record.contains("velmora")) << record.dump();
    }
  }
}

TEST(EcsEventsTest, StampIsUtcRfc3339AndTheHost) {
  using namespace std::chrono;
  // 2026-02-28 23:59:59.007 UTC, and the Unix epoch.
  const sys_time<milliseconds> late = sys_days(year(2026) / 2 / 28) + hours(23) + minutes(59) + seconds(59) + milliseconds(7);
  // The last second of a February without a 29th: rounding the milliseconds up would show as
  // March. The 7 ms must be padded to .007, and the epoch below must still print its .000.
  EXPECT_EQ(Rfc3339Utc(late), "2026-02-28T23:59:59.007Z");
  EXPECT_EQ(Rfc3339Utc(system_clock::time_point()), "1970-01-01T00:00:00.000Z");
  json record = EcsNoticeEvent(ServiceNotice::ServiceStarted, "Service start.", {});
  // The time and host are added to a finished record, so the same step serves any event.
  StampEcsEvent(record, late, "host-7");
  ExpectSchemaNames(record);
  EXPECT_EQ(record.at("@timestamp"), "2026-02-28T23:59:59.007Z");
  EXPECT_EQ(record.at("host").at("name"), "host-7");
  // One line, the timestamp first, as shippers and people read it.
  const std::string line = EcsLine(record);
  // The line comes without its newline, which is left to whoever writes it out.
  EXPECT_EQ(line.find('\n'), std::string::npos);
  // nlohmann::json keeps keys sorted, and @ (0x40) sorts before the lower-case letters, so the
  // timestamp leads although it was added last.
  EXPECT_TRUE(line.starts_with("{\"@timestamp\":")) << line;
}

TEST(EcsEventsTest, BytesThatAreNoTextStillGiveOneRecordLine) {
  vtvitem item = File(7, DigestText(32, 0));
  // The length counts t, a, b, a tab, h, e, r, e and the byte 01: nine in all. With the ten of
  // /srv/data/ that makes the 19 expected at the end.
  item.name = std::string("tab\there\x01", 9);
  const auto record = EcsObjectEvent(item, {Verdict::Missing}, {});
  ASSERT_TRUE(record.has_value());
  const std::string line = EcsLine(*record);
  // Control bytes must appear only as JSON escapes, since a raw line break would split one record
  // into two lines. Parsing the line back then shows that the escapes lose nothing of the name.
  EXPECT_EQ(line.find_first_of("\n\r\t\x01"), std::string::npos) << line;
  EXPECT_EQ(json::parse(line).at("file").at("path"), std::string("/srv/data/tab\there\x01", 19));
}

}  // namespace
}  // namespace velmora
