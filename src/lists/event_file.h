// SPDX-License-Identifier: Apache-2.0
#pragma once
// The service's event file: one ECS record (ecs_events.h) per line, each line ended by LF
// and appended at once through the log's writer, so a failed write never leaves a line
// that runs into the next. Every record carries event.sequence, one more than the record
// before it on this machine, across restarts: the file itself keeps the number, as the
// last complete record in it. The file is rotated by size, between records.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lists/ecs_events.h"
#include "lists/log.h"
#include "lists/realtime.h"
#include "platform/append_file.h"
#include "platform/clock.h"

namespace velmora {

// The event.sequence of the last complete record in `fileName` (a record cut short by a
// crash, or a line that is no record, is passed over); nullopt when it holds none or
// cannot be read.
std::optional<std::uint64_t> LastEventSequence(const std::string& fileName);

// Where ECS records go, each one complete: the service's event file, or a command's
// standard output.
class EcsRecordSink {
 public:
  virtual ~EcsRecordSink() = default;
  // Stamps `record` (@timestamp, host.name, event.sequence) and writes it.
  virtual void Write(nlohmann::json record) = 0;
};

class EventFile final : public EcsRecordSink {
 public:
  // `clock` serves the log's writer; `hostName` goes into every record as host.name.
  EventFile(const platform::Clock& clock, std::string hostName);
  EventFile(const EventFile&) = delete;
  EventFile& operator=(const EventFile&) = delete;

  // Writes to `fileName` from now on: before a record that would take it beyond
  // `maxBytes`, the file becomes fileName.1, fileName.1 becomes fileName.2 and so on,
  // `kept` files in all, and the oldest is removed (a file always takes one record, how
  // ever long). The numbers go on from the file's last record, or from fileName.1's when
  // the file holds none (a rotation just happened), else from 0. The file already open
  // only takes the new limits. A file that cannot be opened is an error, and nothing is
  // written until an Open succeeds.
  platform::Status Open(const std::string& fileName, std::uint64_t maxBytes, unsigned kept);
  // Nothing is written until the next Open.
  void Close();
  bool IsOpen() const;

  // Adds @timestamp (now), host.name and event.sequence to `record` and appends it as one
  // line; dropped while no file is open. Safe from several threads: the lines stand in
  // the order of their numbers. A record that does not reach the file whole leaves its
  // number to the next one, so the numbers in the files have no gap.
  void Write(nlohmann::json record) override;

  // The number of the last record written or found at Open (0: none).
  std::uint64_t LastSequence() const;

 private:
  std::string Numbered(unsigned generation) const;
  platform::Status OpenCurrent();
  void RotateBefore(std::size_t lineBytes);

  const platform::Clock& clock_;
  std::string hostName_;
  mutable std::mutex mutex_;
  std::string fileName_;  // empty: closed
  std::uint64_t maxBytes_ = 0;
  unsigned kept_ = 1;
  std::uint64_t size_ = 0;  // the file's size as the writes left it
  std::uint64_t last_ = 0;
  std::unique_ptr<platform::AppendFile> file_;
  std::unique_ptr<Log> writer_;
};

// Writes the records of what checks find to a sink (the event file): objects found other than
// listed, changed and restored ones (with the processes that changed them, where the
// watch names them), and lost changes, each under the task and list it was set for (a
// real-time check names its own list as it begins).
class EventRecorder final : public RealtimeObserver {
 public:
  EventRecorder(EcsRecordSink& sink, std::string task, std::string list);

  void ListRead(const ObjectItems&, const std::vector<vtvitem>&) override {}
  void ObjectChecked(const ObjectOutcome& outcome) override;
  void CheckBegins(const WatchedList& list) override;
  void Restored(const vtvitem& item) override;
  void ChangedBy(const vtvitem& item, const std::vector<platform::ChangeWriter>& writers) override;
  void Gap(const std::vector<std::string>& lists, const std::string& message) override;

 private:
  void Record(const vtvitem& item, const OutcomeRecord& record);

  EcsRecordSink& sink_;
  std::string task_;
  std::string list_;
  std::vector<platform::ChangeWriter> writers_;  // of the object whose report comes next
};

}  // namespace velmora
