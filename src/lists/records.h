// SPDX-License-Identifier: Apache-2.0
#pragma once
// What a check found of one object, in the words every report of it shares: the CLI's
// lines and JSON records, and the service's event file.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lists/attributes.h"
#include "lists/verification.h"
#include "platform/result.h"

namespace velmora {

// Restored: seen changed by the real-time watch, and found as listed when checked.
enum class Verdict { Matched, Changed, Missing, Unreadable, Skipped, Added, AttributesChanged, Restored };
inline constexpr std::size_t kVerdictCount = 8;

// "matched", "changed", "missing", "unreadable", "skipped", "added", "attributes_changed",
// "restored".
std::string_view VerdictWord(Verdict verdict);

// Missing when the OS says nothing of that name exists, else Unreadable.
Verdict OpenFailureVerdict(const platform::Error& error);

// What a record is of: an entry of the list; a file that is no entry (found in a
// directory the list records); one of the list's directories.
enum class RecordOf { Entry, NewFile, Directory };

// What an object's record tells: its verdict, the computed text where there is one, the
// reason it could not be read, what the record is of and the attributes that changed.
struct OutcomeRecord {
  Verdict verdict;
  std::optional<std::string_view> actual = std::nullopt;
  std::optional<std::string_view> reason = std::nullopt;
  RecordOf of = RecordOf::Entry;
  const std::vector<AttributeChange>* attributes = nullptr;
};
// The record of what a check found of one object.
OutcomeRecord RecordOfOutcome(const ObjectOutcome& outcome);

// Texts in the ANSI code page as JSON strings (UTF-8).
std::string JsonText(std::string_view ansi);

}  // namespace velmora
