// SPDX-License-Identifier: Apache-2.0
#pragma once
// TVLService: the monitoring service. It owns the state that lives as long as the
// service runs, its tick timer Timer1, the start and stop sequence, and the install
// hooks. Every OS contact goes through the injected platform; every time read through
// its clock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "checksum/hash_manager.h"
#include "platform/platform.h"
#include "lists/ecs_events.h"
#include "lists/event_file.h"
#include "lists/event_reporter.h"
#include "lists/log.h"
#include "lists/object_list.h"
#include "lists/problem_reports.h"
#include "lists/verification.h"
#include "service/realtime_service.h"
#include "service/scheduler.h"
#include "shared/config.h"
#include "shared/service_status.h"
#include "shared/task_list.h"

namespace velmora {

inline constexpr const char* kServiceDisplayName = "Velmora Service";
inline constexpr std::chrono::milliseconds kTickInterval{3000};
// How long a stop waits for the tick in progress: a verification stops at its next read,
// so only a tick held in a call the system does not give back (a file on a share that no
// longer answers) takes longer, and the service then ends without it, within the 5000 ms
// wait hint.
inline constexpr std::chrono::milliseconds kStopTickWait{3000};
inline constexpr std::string_view kEventSourceKeyPrefix =
    "SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Calls its handler on a thread of its own, one call at a time, each one interval after
// the previous call returned; so a handler is never re-entered however long it runs.
class ServiceTimer {
 public:
  ServiceTimer(std::chrono::milliseconds interval, std::function<void()> onTimer);
  ~ServiceTimer();
  ServiceTimer(const ServiceTimer&) = delete;
  ServiceTimer& operator=(const ServiceTimer&) = delete;

  // The first call comes one interval later.
  void Enable();
  // No call starts after this; a call in progress is waited for.
  void Disable();
  // The same, waiting at most `bound` for a call in progress: false when it still runs
  // then. It is waited for again by the next Disable or the destructor.
  bool Disable(std::chrono::milliseconds bound);
  // The next call starts now rather than at the end of the interval, or, when a call is
  // in progress, as soon as it returns. Safe from any thread.
  void Nudge();

 private:
  void Run(std::stop_token stop);

  std::chrono::milliseconds interval_;
  std::function<void()> onTimer_;
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable callEnded_;
  bool inCall_ = false;  // onTimer_ runs
  bool nudged_ = false;  // the next call is due now
  std::jthread thread_;
};

// The service VLService: its start and stop (ServiceExecute), its tick (Timer1Timer) and
// its installation.
class TVLService {
 public:
  // moduleFileName: the service program's full file name; its directory is the fallback
  // for log_dir and task_manager_file_dir and holds the seal key by default.
  TVLService(platform::Platform& platform, std::string moduleFileName,
             std::chrono::milliseconds tickInterval = kTickInterval);

  // Runs the service until `stop` is requested: opens the log, starts the ticks, and on
  // stop aborts a running verification, waits for the tick, writes the last line. A
  // log_dir that cannot be read (also a hive that does not parse) is reported as an error
  // event and returned: nothing runs. A tick that has not ended kStopTickWait after the
  // stop is left running (TickLeftRunning): the last line is written all the same, and the
  // process must then end without destroying this object, which that tick still uses.
  platform::Status ServiceExecute(platform::StopSignal& stop);
  bool TickLeftRunning() const { return tickLeftRunning_; }

  // The two halves of ServiceExecute around the ticks. OpenRun gives a fresh start-time
  // state, reads log_dir, opens the log and announces the start; CloseRun announces the
  // end and closes the log. Ticks may run only between them.
  platform::Status OpenRun();
  void CloseRun();

  // One tick: reads and checks the task list, runs the due tasks, and always ends with
  // the closing steps, so the next tick comes whatever happened in this one. When the
  // configuration cannot be read, the tick works with what it last read (reported once
  // per change of the problem, and again when it can be read); before anything was read,
  // no task runs.
  void Timer1Timer();

  // Registers the service with the SCM, then its event source (ServiceAfterInstall).
  platform::Status Install();
  // Removes the service from the SCM, then its event source (ServiceAfterUninstall).
  platform::Status Uninstall();
  // EventLog\Application\VLService with its four values, in order.
  platform::Status ServiceAfterInstall();
  // Deletes that key; a key already gone is no error.
  platform::Status ServiceAfterUninstall();

 private:
  platform::Status RunTick();
  // An error under the program file's own name, and a service_problem record.
  void ReportServiceProblem(std::string_view message);
  std::optional<std::string> TickTaskListDirectory();
  bool TaskListSealHolds(const SealedFile& sealed, const std::string& listFile);
  platform::Status RunDueTasks(std::string_view sealKey);
  void ReportSealKeyProblem(const std::string& message);
  ListCheckResult ListNotLoaded(const vtvtask& task, const platform::Error& error);
  template <class T, class Serving>
  T TickValue(const platform::Result<T>& read, std::optional<T>& last, std::type_identity_t<T> fallback,
              Serving serving);
  unsigned TickWorkers();
  ServicePriority TickPriority();
  void FollowInRealTime(const std::vector<vtvtask>& tasks, const std::string& sealKey, const std::string& taskList);
  void FollowJsonEvents();
  void Announce(const std::string& message, ServiceNotice notice);

  platform::Platform& platform_;
  std::string moduleFileName_;
  std::string programDirectory_;
  EventReporter serviceEvents_;      // source VLService: start, end, objects, lists
  EventReporter applicationEvents_;  // source: the program file's name; tick errors
  ProblemReports keyProblems_;       // the seal key, as application errors
  ProblemReports listProblems_;      // the task list and object lists, by file name
  ProblemReports configProblems_;    // the configuration, as application errors
  EventFile eventFile_;              // the event file beside the log while json_events is 1

  // State of one service run.
  ObjectItems objectItems;        // the list being verified; empty between runs
  std::vector<vtvtask> DueTasks;  // the active tasks a tick examines; emptied as it ends
  CHashManager hashManager;  // long-lived; its AbortFlag stops a verification at stop
  std::atomic<bool> stopRequested_{false};  // set at stop, before hashManager.AbortFlag
  std::optional<TickMoment> PreviousTickTime;  // window start; none before the first tick's end
  std::string LogDir;   // log_dir as this run read it
  std::optional<std::string> TaskListDir;  // the last task_manager_file_dir read in this run
  std::optional<unsigned> Workers;         // the last workers value read in this run
  std::optional<ServicePriority> Priority;  // the last priority value read in this run
  bool ConfigurationRead = false;          // this tick could read task_manager_file_dir
  bool FirstTick = true;  // until the first tick ends: the tasks at start are due
  std::unique_ptr<Log> ServiceLog;
  std::unique_ptr<RealtimeService> realtime_;  // from OpenRun to CloseRun
  bool tickLeftRunning_ = false;  // a stop did not wait for the tick (ServiceExecute)
  ServiceTimer Timer1;  // the tick timer
};

// The program's command-line switches, each after "/" or "-", in any letter case:
// INSTALL, UNINSTALL, SILENT, HELP (also H, ? and --help), VERSION (also --version).
struct ServiceSwitches {
  bool install = false;
  bool uninstall = false;
  bool silent = false;
  bool help = false;
  bool version = false;
  std::optional<std::string> unknown;  // the first argument that is none of these
};
ServiceSwitches ParseServiceSwitches(std::span<const std::string_view> args);

}  // namespace velmora
