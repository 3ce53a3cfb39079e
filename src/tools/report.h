// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the commands tell of objects, for people and scripts alike: one word per outcome,
// counts with their summary line, and JSON Lines records (--format json).
#include <array>
#include <cstddef>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "checksum/hash_manager.h"
#include "platform/result.h"
#include "lists/attributes.h"
#include "lists/object_list.h"
#include "lists/records.h"
#include "lists/verification.h"

namespace velmora::cli {

// The words of a check's findings, shared with the service's event file.
using velmora::JsonText;
using velmora::kVerdictCount;
using velmora::OpenFailureVerdict;
using velmora::OutcomeRecord;
using velmora::RecordOf;
using velmora::RecordOfOutcome;
using velmora::Verdict;
using velmora::VerdictWord;

// Objects counted by verdict.
struct VerdictCounts {
  std::array<std::size_t, kVerdictCount> byVerdict{};
  // The objects counted: those whose attributes changed, and those restored, are counted
  // by their content too.
  std::size_t Total() const;
  std::size_t operator[](Verdict verdict) const { return byVerdict[static_cast<std::size_t>(verdict)]; }
  void Add(Verdict verdict) { ++byVerdict[static_cast<std::size_t>(verdict)]; }
};

// Files and registry keys counted apart.
struct ObjectTally {
  VerdictCounts files;
  VerdictCounts keys;
  void Add(const vtvitem& item, Verdict verdict) { (item.obj ? keys : files).Add(verdict); }
  VerdictCounts All() const;
};

// What a check counts: what every list gives, with `found` (a list that records its
// directories) the files found added as well, and with `attributes` (a list that records
// attributes) the objects whose attributes changed.
struct CheckCounts {
  bool found = false;
  bool attributes = false;
};

// "1 object", "N objects".
std::string ObjectsText(std::size_t count);

// "N objects: M matched, C changed, X missing, U unreadable, S skipped", and with
// counts.found ", A added", with counts.attributes ", T attributes_changed".
std::string CheckSummaryLine(const VerdictCounts& counts, CheckCounts what = {});
// The whole check summary: the line for all objects, then "  files: ..." and
// "  registry keys: ..." lines; each line ends in LF.
std::string CheckSummary(const ObjectTally& tally, CheckCounts what = {});
// The counts as a JSON object of the same words.
nlohmann::json CountsJson(const VerdictCounts& counts, CheckCounts what = {});

// Ecs: the records of the service's event file (lists/ecs_events.h).
enum class OutputFormat { Text, Json, Ecs };
// "text" or "json", and with `ecs` "ecs"; nullopt for anything else.
std::optional<OutputFormat> ParseOutputFormat(std::string_view text, bool ecs = false);

// Writes one object's record as a JSON line: object (its name as the service logs it),
// kind (file, regkey or dir), alg (the algorithm's name) and expected for an entry,
// status; actual and reason only when given. Written field by field, as lists of many
// small files make many records.
// With `attributes`, an "attributes" object holds for each changed attribute its
// expected (recorded) and actual value (null for none). `more`: further members, written
// as they are at the record's end (each with its leading comma).
void WriteObjectRecord(std::ostream& out, const vtvitem& item, Verdict verdict,
                       std::optional<std::string_view> actual, std::optional<std::string_view> reason,
                       RecordOf of = RecordOf::Entry, const std::vector<AttributeChange>* attributes = nullptr,
                       std::string_view more = {});

inline void WriteObjectRecord(std::ostream& out, const vtvitem& item, const OutcomeRecord& record,
                              std::string_view more = {}) {
  WriteObjectRecord(out, item, record.verdict, record.actual, record.reason, record.of, record.attributes, more);
}

// A text in the ANSI code page as a JSON string, quotes included.
std::string JsonString(std::string_view ansi);

// Why the seal file of `file` does not serve: `verdict` "seal file missing" (or
// "seal file unreadable") or "seal file malformed (N bytes, not 40)", and a message
// naming the seal file with the OS's reason.
struct SealFileProblem {
  std::string verdict;
  std::string message;
};
SealFileProblem DescribeSealFileProblem(const std::string& file);

// The outcome of checking FILE against FILE.hmac: `verdict` "match", "file missing",
// "file unreadable", "seal file missing", "seal file unreadable", "seal file malformed
// (N bytes, not 40)" or "mismatch"; `message` for every failure, naming the file and the
// OS's reason; `rank` 0 match, 1 the seal file does not serve, 2 the file is gone or
// does not match its seal.
struct SealVerdict {
  int rank = 0;
  std::string verdict;
  std::optional<std::string> message;
};
SealVerdict CheckSealedFile(CHashManager& hasher, const std::string& file, std::string_view key);

// The record on one line; bytes that are no UTF-8 become U+FFFD, never an exception.
void WriteJsonLine(std::ostream& out, const nlohmann::json& record);

// An ECS record as the service's event file has it (EcsLine), stamped now with this host.
void WriteEcsRecord(std::ostream& out, nlohmann::json record);

}  // namespace velmora::cli
