// SPDX-License-Identifier: Apache-2.0
#include "service/realtime_service.h"

#include <utility>

namespace velmora {

// Runs a RealtimeWatch on a background thread and passes it new settings through a one-place slot,
// request_. Follow fills the slot under mutex_, then wakes the watcher or starts the thread; Run
// empties the slot, applies what it took, and otherwise works inside RunUntilDue. control_
// serialises the callers and is not taken by Run, so End can join the thread while holding it.
RealtimeService::RealtimeService(platform::Platform& platform, Log& log, EventReporter& events,
                                 ProblemReports& listProblems, EventFile& eventFile,
                                 std::function<void()> taskListChanged)
    : platform_(platform),
      log_(log),
      events_(events),
      listProblems_(listProblems),
      eventFile_(eventFile),
      taskListChanged_(std::move(taskListChanged)) {}

// A std::thread destroyed while still joinable terminates the program, so the thread is joined
// here.
RealtimeService::~RealtimeService() { Close(); }

void RealtimeService::Follow(std::vector<WatchedList> lists, std::vector<std::string> taskListFiles,
                             std::string sealKey, unsigned workers, bool background) {
  const std::lock_guard control(control_);
  if (closed_) return;
  // A watch that failed starts again, as after a start of the service.
  if (thread_.joinable() && failed_) End();
  Request request{std::move(lists), std::move(taskListFiles), std::move(sealKey), workers, background};
  // The same request as the tick before wakes nobody.
  if (thread_.joinable() && request == handed_) return;
  // Copied before the move below: the watch empties request_ when it takes it, and the next call
  // needs something to compare with.
  handed_ = request;
  {
    const std::lock_guard lock(mutex_);
    // Overwrites a request not yet taken, so the watch sees only the newest one.
    request_ = std::move(request);
  }
  if (thread_.joinable()) {
    watcher_->Wake();
    return;
  }
  // A failure here leaves no thread, so the next call tries again even with an identical request.
  auto watcher = platform::CreateChangeWatcher();
  if (!watcher) {
    if (!unavailableReported_) {
      const std::string message = "Unable to watch in real time, the lists are checked on their schedule only: " +
                                  watcher.error().message;
      log_.Write(message);
      events_.ReportWarning(message);
      eventFile_.Write(EcsNoticeEvent(ServiceNotice::WatchFailed, message, {}));
      unavailableReported_ = true;
    }
    return;
  }
  watcher_ = std::move(*watcher);
  // End leaves both stop flags raised; a thread started before they are cleared could leave its
  // loop at once.
  stopRequested_ = false;
  failed_ = false;
  hasher_.AbortFlag = false;
  thread_ = std::thread([this] { Run(); });
}

void RealtimeService::Close() {
  const std::lock_guard control(control_);
  closed_ = true;
  End();
}

void RealtimeService::Stop() {
  const std::lock_guard control(control_);
  End();
}

void RealtimeService::End() {
  // A watch that failed has returned from Run but stays joinable, so it is still joined and
  // cleaned up here.
  if (!thread_.joinable()) return;
  // The flags go up before Wake so that the woken loop sees them, and watcher_ is freed only after
  // the join because Run uses it.
  stopRequested_ = true;
  hasher_.AbortFlag = true;
  watcher_->Wake();
  thread_.join();
  watcher_.reset();
  handed_ = Request{};
  unavailableReported_ = false;
}

void RealtimeService::Run() {
  ObjectItems unused;
  EventRecorder recorder(eventFile_, {}, {});
  std::string sealKey;
  std::unique_ptr<VerificationContext> context;
  std::unique_ptr<RealtimeWatch> watch;
  // Keys are saved apart from the scheduled runs' snapshot file, which a tick may be using.
  PrivateSnapshotDir snapshots;
  std::vector<std::string> watchedFiles;
  while (!stopRequested_) {
    std::optional<Request> request;
    {
      const std::lock_guard lock(mutex_);
      request = std::exchange(request_, std::nullopt);
    }
    if (request) {
      // A new key makes every seal read anew: the watch starts again with it.
      const bool starting = !watch || request->sealKey != sealKey;
      if (starting) {
        // The old watch goes before the context it was given, and sealKey is set before the new
        // context, which holds only a view of it.
        watch.reset();
        sealKey = std::move(request->sealKey);
        context = std::make_unique<VerificationContext>(VerificationContext{
            log_, events_, *platform_.registry, *platform_.privileges, hasher_, sealKey, unused, &stopRequested_});
        context->listProblems = &listProblems_;
        context->snapshots = &snapshots;
        watch = std::make_unique<RealtimeWatch>(*context, *platform_.clock, *watcher_, &recorder);
        std::string subjects;
        // Subjects "the task A" and "the task B" become "the task A, the task B".
        for (const WatchedList& list : request->lists) subjects += (subjects.empty() ? "" : ", ") + list.subject;
        if (!subjects.empty()) {
          const std::string message = "The real-time watch begins; what changed before it is not known, so every "
                                      "object of " + subjects + " is checked now.";
          log_.Write(message);
          events_.ReportWarning(message);
          for (const WatchedList& list : request->lists)
            eventFile_.Write(EcsNoticeEvent(ServiceNotice::Gap, message, {.list = list.path}));
        }
      }
      // Set on the existing context, so new workers or priority alone do not restart the watch.
      context->workers = request->workers;
      context->background = request->background;
      // Every tick hands its lists over; only a change of them costs a new look.
      if (starting || request->taskListFiles != watchedFiles) {
        watchedFiles = std::move(request->taskListFiles);
        watch->WatchFiles(watchedFiles, taskListChanged_);
      }
      watch->Follow(request->lists);
      continue;
    }
    // watch is set by now: Follow stores a request before starting the thread, so the first pass
    // builds it.
    if (auto ran = watch->RunUntilDue(); !ran) {
      const std::string message =
          "The real-time watch failed, it starts again at the next tick: " + ran.error().message;
      log_.Write(message);
      events_.ReportWarning(message);
      eventFile_.Write(EcsNoticeEvent(ServiceNotice::WatchFailed, message, {}));
      failed_ = true;
      return;
    }
  }
}

}  // namespace velmora
