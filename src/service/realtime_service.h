// SPDX-License-Identifier: Apache-2.0
#pragma once
// The service's real-time watch: RealtimeWatch on a thread of its own, with an engine of
// its own, following the lists of the active tasks as each tick hands them over. The
// log, the events and the list problems are the tick's, which take reports from both.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "checksum/hash_manager.h"
#include "lists/event_file.h"
#include "lists/event_reporter.h"
#include "lists/log.h"
#include "lists/problem_reports.h"
#include "lists/realtime.h"
#include "platform/change_watch.h"
#include "platform/platform.h"

namespace velmora {

class RealtimeService {
 public:
  // `taskListChanged` is called on the watch's thread when the task list or its seal has
  // changed (the tick then reads it at once). What the watch finds also goes to
  // `eventFile` (the service's, written while it is open).
  RealtimeService(platform::Platform& platform, Log& log, EventReporter& events, ProblemReports& listProblems,
                  EventFile& eventFile, std::function<void()> taskListChanged);
  ~RealtimeService();
  RealtimeService(const RealtimeService&) = delete;
  RealtimeService& operator=(const RealtimeService&) = delete;

  // Watches `lists` and the task list's files with `sealKey` and `workers`, its checks at
  // background priority when `background`, from now on. The first call, and the first
  // after the watcher failed, starts the watch: a warning says that what changed before
  // is not known, and every list is checked whole.
  void Follow(std::vector<WatchedList> lists, std::vector<std::string> taskListFiles, std::string sealKey,
              unsigned workers, bool background);
  // Ends the watch, if it runs, and waits for it: a check in progress stops at its next
  // read. A later Follow starts it again.
  void Stop();
  // Stop for good: a Follow that comes after it (from a tick that was still running at
  // the service's stop) starts nothing.
  void Close();

 private:
  struct Request {
    std::vector<WatchedList> lists;
    std::vector<std::string> taskListFiles;
    std::string sealKey;
    unsigned workers = 1;
    bool background = true;
    bool operator==(const Request&) const = default;
  };
  void Run();
  void End();  // Stop, under control_

  platform::Platform& platform_;
  Log& log_;
  EventReporter& events_;
  ProblemReports& listProblems_;
  EventFile& eventFile_;
  std::function<void()> taskListChanged_;
  std::mutex control_;  // Follow, Stop and Close one at a time (the tick and the stop)
  bool closed_ = false;
  std::mutex mutex_;
  std::optional<Request> request_;  // handed over by the tick, taken by the watch
  Request handed_;                  // the last request handed over (the tick's alone)
  std::unique_ptr<platform::ChangeWatcher> watcher_;
  CHashManager hasher_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> failed_{false};  // the watch's thread ended on an error of the watcher
  bool unavailableReported_ = false;  // the watcher could not start: said once per run
  std::thread thread_;
};

}  // namespace velmora
