// SPDX-License-Identifier: Apache-2.0
#include "lists/event_file.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/input_file.h"

namespace velmora {
namespace {

constexpr std::string_view kLineEnd = "\n";
// How much of a file's end is read first for its last record; a longer record (deep
// paths, many attributes) widens the look.
constexpr std::size_t kTailBytes = 64 * 1024;

// The file's bytes from `offset` to `end`; nullopt when a read fails.
std::optional<std::string> ReadStretch(const platform::InputFile& file, std::uint64_t offset, std::uint64_t end) {
  std::string bytes(static_cast<std::size_t>(end - offset), '\0');
  std::size_t placed = 0;
  while (placed < bytes.size()) {
    const auto read = file.ReadAt(offset + placed, reinterpret_cast<unsigned char*>(bytes.data() + placed),
                                  bytes.size() - placed);
    if (!read) return std::nullopt;
    if (*read == 0) break;
    placed += *read;
  }
  bytes.resize(placed);
  return bytes;
}

std::optional<std::uint64_t> SequenceOf(std::string_view line) {
  const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
  if (!record.is_object()) return std::nullopt;
  const auto event = record.find("event");
  if (event == record.end() || !event->is_object()) return std::nullopt;
  const auto sequence = event->find("sequence");
  if (sequence == event->end() || !sequence->is_number_unsigned()) return std::nullopt;
  return sequence->get<std::uint64_t>();
}

// Whether the file ends inside a line: its last byte is no line end.
bool EndsTorn(const std::string& fileName) {
  auto file = platform::InputFile::OpenRegular(fileName);
  if (!file || file->size() == 0) return false;
  const auto last = ReadStretch(*file, file->size() - 1, file->size());
  return last && *last != kLineEnd;
}

}  // namespace

std::optional<std::uint64_t> LastEventSequence(const std::string& fileName) {
  auto file = platform::InputFile::OpenRegular(fileName);
  if (!file) return std::nullopt;
  const std::uint64_t size = file->size();
  for (std::uint64_t window = kTailBytes;; window *= 4) {
    const std::uint64_t start = size > window ? size - window : 0;
    const auto tail = ReadStretch(*file, start, size);
    if (!tail) return std::nullopt;
    // Complete lines only: what follows the last line end was cut short, and the first
    // piece of a window that starts inside the file may be the end of a longer line.
    std::size_t end = tail->rfind(kLineEnd);
    while (end != std::string::npos) {
      const std::size_t before = end == 0 ? std::string::npos : tail->rfind(kLineEnd, end - 1);
      if (before == std::string::npos && start > 0) break;
      const std::size_t begin = before == std::string::npos ? 0 : before + 1;
      if (const auto sequence = SequenceOf(std::string_view(*tail).substr(begin, end - begin))) return sequence;
      end = before;
    }
    if (start == 0) return std::nullopt;
  }
}

EventFile::EventFile(const platform::Clock& clock, std::string hostName)
    : clock_(clock), hostName_(std::move(hostName)) {}

std::string EventFile::Numbered(unsigned generation) const {
  return generation == 0 ? fileName_ : fileName_ + "." + std::to_string(generation);
}

platform::Status EventFile::Open(const std::string& fileName, std::uint64_t maxBytes, unsigned kept) {
  const std::lock_guard lock(mutex_);
  maxBytes_ = maxBytes;
  kept_ = kept == 0 ? 1 : kept;
  if (fileName == fileName_ && writer_) return {};
  writer_.reset();
  file_.reset();
  fileName_ = fileName;
  last_ = LastEventSequence(fileName_).value_or(LastEventSequence(Numbered(1)).value_or(0));
  if (auto opened = OpenCurrent(); !opened) {
    fileName_.clear();
    return opened;
  }
  return {};
}

// Opens the file by its name; a line that a crash cut short is ended first, so the next
// record starts a line of its own.
platform::Status EventFile::OpenCurrent() {
  const bool torn = EndsTorn(fileName_);
  auto file = platform::OpenAppendFile(fileName_);
  if (!file) return std::unexpected(file.error());
  file_ = std::move(*file);
  std::size_t written = 0;
  if (torn) (void)file_->Append(kLineEnd, written);
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(fileName_, error);
  size_ = error ? 0 : size;
  writer_ = std::make_unique<Log>(*file_, clock_, kLineEnd);
  return {};
}

void EventFile::Close() {
  const std::lock_guard lock(mutex_);
  writer_.reset();
  file_.reset();
  fileName_.clear();
}

bool EventFile::IsOpen() const {
  const std::lock_guard lock(mutex_);
  return writer_ != nullptr;
}

std::uint64_t EventFile::LastSequence() const {
  const std::lock_guard lock(mutex_);
  return last_;
}

// A file that already holds records and would grow beyond the limit is handed on; a
// rename that fails (a reader on Windows that shares no deletion) leaves the file as it
// is, to grow on until a later rotation succeeds, rather than lose a record.
void EventFile::RotateBefore(std::size_t lineBytes) {
  if (size_ == 0 || size_ + lineBytes <= maxBytes_) return;
  writer_.reset();
  file_.reset();
  std::error_code ignored;
  std::filesystem::remove(Numbered(kept_ - 1), ignored);
  for (unsigned generation = kept_ - 1; generation-- > 0;)
    std::filesystem::rename(Numbered(generation), Numbered(generation + 1), ignored);
  if (!OpenCurrent()) fileName_.clear();
}

void EventFile::Write(nlohmann::json record) {
  const std::lock_guard lock(mutex_);
  if (!writer_) return;
  StampEcsEvent(record, std::chrono::system_clock::now(), hostName_);
  record["event"]["sequence"] = last_ + 1;
  const std::string line = EcsLine(record);
  RotateBefore(line.size() + kLineEnd.size());
  if (!writer_) return;
  if (writer_->Write(line, false)) {
    ++last_;
    size_ += line.size() + kLineEnd.size();
    return;
  }
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(fileName_, error);
  if (!error) size_ = size;
}

EventRecorder::EventRecorder(EcsRecordSink& sink, std::string task, std::string list)
    : sink_(sink), task_(std::move(task)), list_(std::move(list)) {}

void EventRecorder::ObjectChecked(const ObjectOutcome& outcome) { Record(outcome.item, RecordOfOutcome(outcome)); }

void EventRecorder::CheckBegins(const WatchedList& list) { list_ = list.path; }

void EventRecorder::Restored(const vtvitem& item) { Record(item, {Verdict::Restored}); }

void EventRecorder::ChangedBy(const vtvitem&, const std::vector<platform::ChangeWriter>& writers) {
  writers_ = writers;
}

void EventRecorder::Gap(const std::vector<std::string>& lists, const std::string& message) {
  for (const std::string& list : lists) sink_.Write(EcsNoticeEvent(ServiceNotice::Gap, message, {task_, list}));
}

void EventRecorder::Record(const vtvitem& item, const OutcomeRecord& record) {
  auto event = EcsObjectEvent(item, record, {task_, list_});
  // A restored object's writers come before its match, which gives no record: they stay
  // for the record of the restore that follows.
  if (!event) return;
  AddEcsWriters(*event, writers_);
  writers_.clear();
  sink_.Write(std::move(*event));
}

}  // namespace velmora
