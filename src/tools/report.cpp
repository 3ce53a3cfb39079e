// SPDX-License-Identifier: Apache-2.0
#include "tools/report.h"

#include <algorithm>
#include <filesystem>
#include <chrono>
#include <system_error>

#include "checksum/slots.h"
#include "lists/ecs_events.h"
#include "platform/host_name.h"
#include "checksum/text_form.h"
#include "platform/code_page.h"
#include "platform/file_probe.h"
#include "shared/seal.h"

namespace velmora::cli {
namespace {

// The verdicts a check can give, in the order of its summary.
constexpr Verdict kCheckVerdicts[] = {Verdict::Matched, Verdict::Changed, Verdict::Missing, Verdict::Unreadable,
                                      Verdict::Skipped};

// A number that FindSlot does not know is shown as its decimal digits, so that the record still
// says what the list holds.
std::string AlgorithmName(std::int16_t alg) {
  if (const SlotInfo* slot = FindSlot(alg)) return std::string(slot->name);
  return std::to_string(alg);
}

// Appends a text in the ANSI code page as a JSON string. Printable ASCII without a quote
// or a backslash is its own JSON form, which spares the JSON library's work on the many
// plain names of a large list; anything else the library escapes.
void AppendJsonString(std::string& line, std::string_view ansi) {
  // Bytes from 0x80 up fail this test whether char is signed (they are negative) or unsigned (they
  // are not below 0x7F), so code page text goes through JsonText. An empty text counts as plain
  // and gives "".
  const bool plain = std::ranges::all_of(ansi, [](char c) { return c >= 0x20 && c < 0x7F && c != '"' && c != '\\'; });
  if (plain) {
    line += '"';
    line += ansi;
    line += '"';
    return;
  }
  const nlohmann::json text(JsonText(ansi));
  // -1 keeps the text on one line, false leaves non-ASCII characters as UTF-8, and the replace
  // handler puts U+FFFD for invalid bytes where the default would throw.
  line += text.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Appends `name` with the checksum text as plain lower-case hex (PlainHexText), when it
// is one: scripts compare that with what sha256sum and its kin print.
void AppendPlainHex(std::string& line, std::string_view name, std::int16_t alg, std::string_view text) {
  const auto hex = PlainHexText(alg, text);
  if (!hex) return;
  line += ",\"";
  line += name;
  line += "\":\"";
  line += *hex;
  line += '"';
}

}  // namespace

std::string ObjectsText(std::size_t count) { return std::to_string(count) + (count == 1 ? " object" : " objects"); }

// One object that matched but whose attributes changed is counted under both verdicts: the sum is
// 2, less 1 for AttributesChanged, so 1 object. This relies on callers adding a content verdict as
// well; an object added under AttributesChanged or Restored alone would not show in the total.
std::size_t VerdictCounts::Total() const {
  std::size_t total = 0;
  for (std::size_t count : byVerdict) total += count;
  return total - (*this)[Verdict::AttributesChanged] - (*this)[Verdict::Restored];
}

VerdictCounts ObjectTally::All() const {
  VerdictCounts all;
  for (std::size_t i = 0; i < kVerdictCount; ++i) all.byVerdict[i] = files.byVerdict[i] + keys.byVerdict[i];
  return all;
}

// The verdicts a check counts, in the order of its summary.
std::vector<Verdict> CheckVerdicts(CheckCounts what) {
  std::vector<Verdict> verdicts(std::begin(kCheckVerdicts), std::end(kCheckVerdicts));
  if (what.found) verdicts.push_back(Verdict::Added);
  if (what.attributes) verdicts.push_back(Verdict::AttributesChanged);
  return verdicts;
}

// Zero counts are printed too, so the words stay in fixed places for a given `what`. The total
// covers verdicts that are not listed, such as Added without what.found, so `what` has to fit the
// counts if the listed figures are to add up. The line carries no line end; CheckSummary puts
// those in.
std::string CheckSummaryLine(const VerdictCounts& counts, CheckCounts what) {
  std::string line = ObjectsText(counts.Total()) + ":";
  const char* separator = " ";
  for (Verdict verdict : CheckVerdicts(what)) {
    line += separator + std::to_string(counts[verdict]) + " " + std::string(VerdictWord(verdict));
    separator = ", ";
  }
  return line;
}

std::string CheckSummary(const ObjectTally& tally, CheckCounts what) {
  return CheckSummaryLine(tally.All(), what) + "\n  files: " + CheckSummaryLine(tally.files, what) +
         "\n  registry keys: " + CheckSummaryLine(tally.keys, what) + "\n";
}

// Takes its words from CheckVerdicts, as the text summary does, so both formats report the same
// verdicts for the same `what`.
nlohmann::json CountsJson(const VerdictCounts& counts, CheckCounts what) {
  nlohmann::json json{{"objects", counts.Total()}};
  for (Verdict verdict : CheckVerdicts(what)) json[std::string(VerdictWord(verdict))] = counts[verdict];
  return json;
}

// The match is exact and case-sensitive. "ecs" without the flag is refused like an unknown word,
// which lets a command that has no such records reject it as a usage error.
std::optional<OutputFormat> ParseOutputFormat(std::string_view text, bool ecs) {
  if (text == "text") return OutputFormat::Text;
  if (text == "json") return OutputFormat::Json;
  if (ecs && text == "ecs") return OutputFormat::Ecs;
  return std::nullopt;
}

// Looks at the seal file anew to find the cause: first whether it can be opened, then its size. It
// does not test for a good seal, so it is meant for callers that already know the seal could not
// be used, as CheckSealedFile does.
SealFileProblem DescribeSealFileProblem(const std::string& file) {
  const std::string seal = SealFileName(file);
  if (const platform::Status readable = platform::ProbeReadable(seal); !readable) {
    const bool missing = OpenFailureVerdict(readable.error()) == Verdict::Missing;
    return {missing ? "seal file missing" : "seal file unreadable", readable.error().message};
  }
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(seal, error);
  // The size itself could not be had, so this verdict names no number of bytes.
  if (error) return {"seal file malformed (not 40 bytes)", seal + " does not hold the 40 characters of a seal"};
  const std::string bytes = std::to_string(size);
  return {"seal file malformed (" + bytes + " bytes, not 40)",
          seal + " holds " + bytes + " bytes, not the 40 characters of a seal"};
}

// The order of the tests decides what is reported. When neither the file nor its seal can be read,
// the file's failure is given, with rank 2, and the seal file is not looked at. Only a file that
// was read gets as far as rank 1 for an unusable seal; what is left after that is a mismatch.
SealVerdict CheckSealedFile(CHashManager& hasher, const std::string& file, std::string_view key) {
  const SealedFile sealed = ReadSealedFile(hasher, file, key);
  if (sealed.Matches()) return {0, std::string(SealVerdictWord(SealResult::Match)), std::nullopt};
  if (!sealed.fileRead) {
    const bool missing = OpenFailureVerdict(sealed.readError) == Verdict::Missing;
    return {2, missing ? "file missing" : "file unreadable", sealed.readError.message};
  }
  if (sealed.result == SealResult::Unreadable) {
    SealFileProblem problem = DescribeSealFileProblem(file);
    return {1, std::move(problem.verdict), std::move(problem.message)};
  }
  return {2, std::string(SealVerdictWord(SealResult::Mismatch)),
          file + " does not match its seal " + std::string(kSealMismatchCauses)};
}

// Builds the line by hand in one string and writes it in one go. Each member after "object" brings
// its own leading comma, so optional ones can be left out without leaving a stray comma.
void WriteObjectRecord(std::ostream& out, const vtvitem& item, Verdict verdict,
                       std::optional<std::string_view> actual, std::optional<std::string_view> reason, RecordOf of,
                       const std::vector<AttributeChange>* attributes, std::string_view more) {
  std::string line;
  line.reserve(256);
  line += "{\"object\":";
  AppendJsonString(line, ObjectDisplayName(item));
  // Only an entry has an algorithm and an expected text from the list; the other records carry
  // just a kind, and "regkey" occurs for entries alone.
  if (of == RecordOf::Entry) {
    line += item.obj ? ",\"kind\":\"regkey\",\"alg\":" : ",\"kind\":\"file\",\"alg\":";
    AppendJsonString(line, AlgorithmName(item.alg));
  } else {
    line += of == RecordOf::Directory ? ",\"kind\":\"dir\"" : ",\"kind\":\"file\"";
  }
  line += ",\"status\":\"";
  line += VerdictWord(verdict);
  line += '"';
  if (of == RecordOf::Entry) {
    line += ",\"expected\":";
    AppendJsonString(line, item.hash);
    AppendPlainHex(line, "expected_hex", item.alg, item.hash);
  }
  if (actual) {
    line += ",\"actual\":";
    AppendJsonString(line, *actual);
    // The text is read by item.alg even when the record is not an entry, so item.alg must be the
    // algorithm that gave `actual`.
    AppendPlainHex(line, "actual_hex", item.alg, *actual);
  }
  if (reason) {
    line += ",\"reason\":";
    AppendJsonString(line, *reason);
  }
  // A null pointer leaves the member out, while an empty vector writes "attributes":{}.
  if (attributes != nullptr) {
    nlohmann::json changed = nlohmann::json::object();
    for (const AttributeChange& change : *attributes) {
      // An empty text stands for no value: recorded "" and found "x" give
      // {"expected":null,"actual":"x"}.
      const auto value = [](const std::string& text) { return text.empty() ? nlohmann::json() : nlohmann::json(JsonText(text)); };
      changed[std::string(platform::FileAttributeName(change.attribute))] = {{"expected", value(change.recorded)},
                                                                              {"actual", value(change.found)}};
    }
    line += ",\"attributes\":";
    line += changed.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  // Goes in unescaped, so the caller must pass valid JSON members; JsonString gives quoted text
  // fit for them.
  line += more;
  line += "}\n";
  out << line;
}

std::string JsonString(std::string_view ansi) {
  std::string text;
  AppendJsonString(text, ansi);
  return text;
}

void WriteJsonLine(std::ostream& out, const nlohmann::json& record) {
  out << record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
}

// Takes the record by value because stamping changes it. The host name is looked up at the first
// call and kept for the rest of the run, while the time is taken anew for each record.
void WriteEcsRecord(std::ostream& out, nlohmann::json record) {
  static const std::string host = platform::HostName();
  StampEcsEvent(record, std::chrono::system_clock::now(), host);
  WriteJsonLine(out, record);
}

}  // namespace velmora::cli
