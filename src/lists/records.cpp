// SPDX-License-Identifier: Apache-2.0
#include "lists/records.h"

#include <algorithm>

#include "platform/code_page.h"

namespace velmora {
namespace {

// In the order of Verdict.
constexpr std::string_view kVerdictWords[kVerdictCount] = {
    "matched", "changed", "missing", "unreadable", "skipped", "added", "attributes_changed", "restored"};

}  // namespace

// The enumerator's value is the index, unchecked: Missing is 2 and picks "missing", so a new
// Verdict needs its word at the same position.
std::string_view VerdictWord(Verdict verdict) { return kVerdictWords[static_cast<std::size_t>(verdict)]; }

Verdict OpenFailureVerdict(const platform::Error& error) {
  const bool missing = error.code == platform::errc::kFileNotFound || error.code == platform::errc::kPathNotFound;
  // Any other code counts as Unreadable, including the kAccessDenied that UnopenedFile falls back
  // on when its probe succeeds.
  return missing ? Verdict::Missing : Verdict::Unreadable;
}

// The record borrows its text, reason and attributes from what the outcome refers to, so it must
// not be kept beyond that data's life.
OutcomeRecord RecordOfOutcome(const ObjectOutcome& outcome) {
  const RecordOf of = outcome.directory ? RecordOf::Directory : RecordOf::Entry;
  switch (outcome.status) {
    case ObjectStatus::Matched: return {Verdict::Matched, outcome.actual};
    case ObjectStatus::Changed: return {Verdict::Changed, outcome.actual};
    case ObjectStatus::Unreadable:
      // An Unreadable outcome must carry openFailure, which is dereferenced here without a null
      // check; ReportObject and ReportDirectory both pass it.
      return {OpenFailureVerdict(*outcome.openFailure), std::nullopt, outcome.openFailure->message, of};
    // ReportDirectory leaves `directory` false for an appeared file, so `of` would say Entry here.
    case ObjectStatus::Added: return {Verdict::Added, std::nullopt, std::nullopt, RecordOf::NewFile};
    case ObjectStatus::AttributesChanged:
      return {Verdict::AttributesChanged, std::nullopt, std::nullopt, of, outcome.attributes};
  }
  return {Verdict::Unreadable};
}

std::string JsonText(std::string_view ansi) {
  // ASCII reads the same in every code page and in UTF-8, and most names are ASCII.
  const bool ascii = std::ranges::all_of(ansi, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // A single byte of 0x80 or more sends the whole text through the conversion; empty text counts
  // as ASCII.
  return ascii ? std::string(ansi) : platform::AnsiToUtf8(ansi);
}

}  // namespace velmora
