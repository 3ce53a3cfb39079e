// SPDX-License-Identifier: Apache-2.0
#include "service/vl_service.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include "platform/host_name.h"
#include "shared/config.h"
#include "shared/seal.h"
#include "shared/seal_key.h"

namespace velmora {
namespace {

constexpr const char* kStartMessage = "Service start.";
constexpr const char* kStopMessage = "Completion of the service.";

std::string_view CompletionText(ListCheckResult result) {
  switch (result) {
    case ListCheckResult::Checked: return ". Successfully.";
    case ListCheckResult::SealFileUnreadable: return ". Unable to read HMAC file.";
    case ListCheckResult::SealMismatch: break;
  }
  return ". Incorrect file format 'vl xm' or file is corrupted.";
}

std::string EventSourceKey() { return std::string(kEventSourceKeyPrefix) + kServiceName; }

// The subjects under which the seal key's and the configuration's problems are remembered.
constexpr const char* kSealKeySubject = "seal key";
constexpr const char* kConfigSubject = "configuration";
constexpr const char* kEventFileSubject = "event file";

}  // namespace

// --- Timer1 ---------------------------------------------------------------------------

ServiceTimer::ServiceTimer(std::chrono::milliseconds interval, std::function<void()> onTimer)
    : interval_(interval), onTimer_(std::move(onTimer)) {}

ServiceTimer::~ServiceTimer() { Disable(); }

void ServiceTimer::Enable() {
  if (thread_.joinable()) return;
  thread_ = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void ServiceTimer::Disable() {
  if (!thread_.joinable()) return;
  thread_.request_stop();
  thread_.join();
  thread_ = std::jthread();
}

bool ServiceTimer::Disable(std::chrono::milliseconds bound) {
  if (!thread_.joinable()) return true;
  thread_.request_stop();
  {
    std::unique_lock lock(mutex_);
    if (!callEnded_.wait_for(lock, bound, [this] { return !inCall_; })) return false;
  }
  // No call runs, and the stop ends the thread's wait for the next one at once.
  Disable();
  return true;
}

void ServiceTimer::Nudge() {
  {
    const std::lock_guard lock(mutex_);
    nudged_ = true;
  }
  wake_.notify_all();
}

void ServiceTimer::Run(std::stop_token stop) {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait_for(lock, stop, interval_, [&] { return stop.stop_requested() || nudged_; });
      if (stop.stop_requested()) return;
      nudged_ = false;
      inCall_ = true;
    }
    onTimer_();
    {
      std::lock_guard lock(mutex_);
      inCall_ = false;
    }
    callEnded_.notify_all();
  }
}

// --- TVLService -----------------------------------------------------------------------

TVLService::TVLService(platform::Platform& platform, std::string moduleFileName,
                       std::chrono::milliseconds tickInterval)
    : platform_(platform),
      moduleFileName_(std::move(moduleFileName)),
      programDirectory_(ProgramDirectory(moduleFileName_)),
      serviceEvents_(*platform.eventLog, kServiceName),
      // Failures escaping a tick are reported under the program file's own name.
      applicationEvents_(*platform.eventLog, moduleFileName_.substr(programDirectory_.size())),
      keyProblems_(
          [this](const std::string&, std::string_view message) { ReportServiceProblem(message); }, {}),
      listProblems_(
          [this](const std::string& list, std::string_view message) {
            serviceEvents_.ReportIntegrityError(message);
            eventFile_.Write(EcsNoticeEvent(ServiceNotice::ListTampered, message, {.list = list}));
          },
          [this](const std::string& list, std::string_view message) {
            serviceEvents_.ReportInformation(message);
            eventFile_.Write(EcsNoticeEvent(ServiceNotice::ListVerified, message, {.list = list}));
          }),
      // Logged and reported when the problem appears or changes: the tick goes on with
      // what it read before, so its own lines are not buried under one per interval.
      configProblems_(
          [this](const std::string&, std::string_view message) {
            ServiceLog->Write(message);
            ReportServiceProblem(message);
          },
          [this](const std::string&, std::string_view message) {
            ServiceLog->Write(message);
            applicationEvents_.ReportInformation(message);
          }),
      eventFile_(*platform.clock, platform::HostName()),
      Timer1(tickInterval, [this] { Timer1Timer(); }) {}

platform::Status TVLService::ServiceExecute(platform::StopSignal& stop) {
  if (auto opened = OpenRun(); !opened) {
    serviceEvents_.ReportError("Service failed on execute: " + opened.error().message);
    return opened;
  }
  Timer1.Enable();
  stop.Wait();
  // A verification in progress stops at its next read, so the stop completes within
  // the wait hint; the tick then ends without starting anything further.
  stopRequested_ = true;
  hashManager.AbortFlag = true;
  realtime_->Close();
  if (!Timer1.Disable(kStopTickWait)) {
    // The tick keeps its log and engines: the service ends without closing them.
    tickLeftRunning_ = true;
    const std::string message = "The tick in progress did not end within " + std::to_string(kStopTickWait.count()) +
                                " ms of the stop request; the service ends without waiting for it.";
    ServiceLog->Write(message);
    serviceEvents_.ReportWarning(message);
    eventFile_.Write(EcsNoticeEvent(ServiceNotice::ServiceProblem, message, {}));
    Announce(kStopMessage, ServiceNotice::ServiceStopped);
    return {};
  }
  CloseRun();
  return {};
}

platform::Status TVLService::OpenRun() {
  FirstTick = true;
  PreviousTickTime.reset();
  DueTasks.clear();
  objectItems.clear();
  stopRequested_ = false;
  hashManager.AbortFlag = false;
  keyProblems_.Clear();
  listProblems_.Clear();
  configProblems_.Clear();
  TaskListDir.reset();
  Workers.reset();

  auto logDir = ReadServiceDirectory(*platform_.registry, kLogDirValue, programDirectory_);
  if (!logDir) return std::unexpected(logDir.error());
  LogDir = std::move(*logDir);
  ServiceLog = std::make_unique<Log>(JoinPath(LogDir, kLogFileName), *platform_.clock);
  serviceEvents_.LogFailuresTo(ServiceLog.get());
  applicationEvents_.LogFailuresTo(ServiceLog.get());
  realtime_ = std::make_unique<RealtimeService>(platform_, *ServiceLog, serviceEvents_, listProblems_, eventFile_,
                                                [this] { Timer1.Nudge(); });
  FollowJsonEvents();
  Announce(kStartMessage, ServiceNotice::ServiceStarted);
  if (auto warning = LogDirectoryWarning(LogDir)) {
    serviceEvents_.ReportWarning(*warning);
    eventFile_.Write(EcsNoticeEvent(ServiceNotice::ServiceProblem, *warning, {}));
  }
  return {};
}

void TVLService::CloseRun() {
  realtime_.reset();
  Announce(kStopMessage, ServiceNotice::ServiceStopped);
  eventFile_.Close();
  serviceEvents_.LogFailuresTo(nullptr);
  applicationEvents_.LogFailuresTo(nullptr);
  ServiceLog.reset();
}

void TVLService::Announce(const std::string& message, ServiceNotice notice) {
  ServiceLog->Write(message);
  serviceEvents_.Report(message);
  eventFile_.Write(EcsNoticeEvent(notice, message, {}));
}

// json_events and the file's size limit as they are now; when they cannot be read, the
// file stays as it is (a configuration that cannot be read is reported by the tick).
void TVLService::FollowJsonEvents() {
  const auto on = ReadServiceJsonEvents(*platform_.registry);
  if (!on) return;
  if (!*on) {
    eventFile_.Close();
    return;
  }
  const auto limit = ReadServiceEventFileLimit(*platform_.registry);
  const std::string fileName = JoinPath(LogDir, kEventFileName);
  if (auto opened = eventFile_.Open(fileName, limit.value_or(kDefaultEventFileBytes), kEventFilesKept); !opened)
    configProblems_.Problem(kEventFileSubject, "Unable to open the event file " + fileName + ": " + opened.error().message);
  else
    configProblems_.Sound(kEventFileSubject, "The event file " + fileName + " can be written again.");
}

void TVLService::Timer1Timer() {
  // The timer never starts a tick while one runs and counts the next interval from this
  // call's return: that is the timer being off for the whole tick and back on at its end.
  try {
    if (auto ran = RunTick(); !ran) ReportServiceProblem(ran.error().message);
  } catch (const std::exception& error) {
    ReportServiceProblem(error.what());
  }
  // Closing steps, on every path: a tick that failed must not leave its tasks behind or
  // keep the start-time state, or the service would sit running without monitoring.
  DueTasks.clear();
  FirstTick = false;
  PreviousTickTime = NextWindowStart(PreviousTickTime, ToTickMoment(platform_.clock->Now()));
}

void TVLService::ReportServiceProblem(std::string_view message) {
  applicationEvents_.ReportError(message);
  eventFile_.Write(EcsNoticeEvent(ServiceNotice::ServiceProblem, message, {}));
}

platform::Status TVLService::RunTick() {
  const std::optional<std::string> directory = TickTaskListDirectory();
  FollowJsonEvents();
  if (!directory) return {};

  auto sealKey = LoadSealKey(std::nullopt, programDirectory_);
  if (!sealKey) {
    ReportSealKeyProblem(sealKey.error().message);
    return {};
  }
  keyProblems_.Sound(kSealKeySubject, {});

  // The seal is computed with an engine of the tick's own, and the bytes it was computed
  // over are the bytes parsed: a list swapped after the check is never read.
  CHashManager sealHasher;
  const std::string listFile = JoinPath(*directory, kTaskListFileName);
  const SealedFile sealed = ReadSealedFile(sealHasher, listFile, *sealKey, kMaxTaskListBytes);
  if (!TaskListSealHolds(sealed, listFile)) return {};

  auto tasks = ParseTaskListForService(sealed.content);
  if (!tasks) return std::unexpected(tasks.error());
  FollowInRealTime(*tasks, *sealKey, listFile);
  for (vtvtask& task : *tasks)
    if (FirstTick || task.freq != kFreqAtStart) DueTasks.push_back(std::move(task));
  return RunDueTasks(*sealKey);
}

// The realtime value as it is now; when it cannot be read, the watch stays as it is (a
// configuration that cannot be read has been reported by the tick already).
void TVLService::FollowInRealTime(const std::vector<vtvtask>& tasks, const std::string& sealKey,
                                  const std::string& taskList) {
  const auto on = ReadServiceRealtime(*platform_.registry);
  if (!on) return;
  if (!*on) {
    realtime_->Stop();
    return;
  }
  std::vector<WatchedList> lists;
  for (const vtvtask& task : tasks)
    if (std::ranges::none_of(lists, [&](const WatchedList& list) { return list.path == task.path; }))
      lists.push_back({task.path, "the task " + task.name});
  realtime_->Follow(std::move(lists), {taskList, SealFileName(taskList)}, sealKey, Workers.value_or(kDefaultServiceWorkers),
                    Priority.value_or(ServicePriority::Background) == ServicePriority::Background);
}

// task_manager_file_dir as it is now; when it cannot be read, the one read last, never a
// guess: a hive that does not parse must not send the tick to the program's directory.
std::optional<std::string> TVLService::TickTaskListDirectory() {
  auto read = ReadServiceDirectory(*platform_.registry, kTaskListDirValue, programDirectory_);
  ConfigurationRead = read.has_value();
  if (read) {
    configProblems_.Sound(kConfigSubject, "The configuration can be read again.");
    TaskListDir = std::move(*read);
  } else {
    configProblems_.Problem(kConfigSubject,
                            "Unable to read the configuration, " +
                                (TaskListDir ? "the task list is still read from " + *TaskListDir
                                             : std::string("no task runs until it can be read")) +
                                ": " + read.error().message);
  }
  return TaskListDir;
}

// Every tick logs the seal's problem; the event log hears of it when it appears or
// changes, and once more when the list verifies again.
bool TVLService::TaskListSealHolds(const SealedFile& sealed, const std::string& listFile) {
  const std::string sealFile = SealFileName(listFile);
  const std::string mismatch = "Incorrect file format: " + listFile;
  std::string problem;
  switch (sealed.sealFile) {
    case SealFileStatus::Missing:
      problem = "Unable to read HMAC file: " + sealFile + " (2)";
      ServiceLog->Write(problem);
      // No seal against a computed one still differs; no seal and no list match.
      if (!sealed.computedSeal.empty()) ServiceLog->Write(mismatch);
      break;
    case SealFileStatus::WrongLength:
      problem = "Unable to read HMAC file: " + sealFile + " (1)";
      ServiceLog->Write(problem);
      break;
    case SealFileStatus::Read:
      if (sealed.Matches()) {
        listProblems_.Sound(listFile, "Task list " + listFile + " verifies again.");
        return true;
      }
      problem = mismatch;
      ServiceLog->Write(problem);
      break;
  }
  listProblems_.Problem(listFile, problem);
  return false;
}

platform::Status TVLService::RunDueTasks(std::string_view sealKey) {
  VerificationContext context{*ServiceLog,          serviceEvents_, *platform_.registry,
                              *platform_.privileges, hashManager,   sealKey,
                              objectItems,           &stopRequested_};
  context.listProblems = &listProblems_;
  std::optional<unsigned> workers;  // read once per tick, when its first task is due
  for (const vtvtask& task : DueTasks) {
    if (hashManager.AbortFlag) break;
    // Each task is examined at its own moment, so a task whose hour came while an earlier
    // task was being verified still runs in this tick.
    const auto tag = DueTag(task, PreviousTickTime, ToTickMoment(platform_.clock->Now()));
    if (!tag) continue;
    if (!workers) {
      workers = TickWorkers();
      // By default the verification yields to the work of the machine it guards; where
      // the OS refuses background priority, it runs at the tick's priority all the same.
      context.background = TickPriority() == ServicePriority::Background;
    }
    context.workers = *workers;
    ServiceLog->Write(std::string(kTaskStartText) + task.name + std::string(*tag));
    // The findings go to the event file too while it is written; without it, the run is
    // the same as ever.
    EventRecorder recorder(eventFile_, task.name, task.path);
    context.observer = eventFile_.IsOpen() ? &recorder : nullptr;
    const auto checked = CheckObjectList(context, task.path);
    const ListCheckResult result = checked ? *checked : ListNotLoaded(task, checked.error());
    // An aborted verification has not been worked through: no completion line claims it.
    if (hashManager.AbortFlag) break;
    ServiceLog->Write("Completion of the task " + task.name + std::string(CompletionText(result)));
  }
  return {};
}

// A value that cannot be read costs the tick nothing: the value read last, else the
// default, serves. A configuration this tick could not read at all has been reported
// already, so only a problem of the value itself is logged here, with what serves.
template <class T, class Serving>
T TVLService::TickValue(const platform::Result<T>& read, std::optional<T>& last, std::type_identity_t<T> fallback,
                        Serving serving) {
  if (read) return *(last = *read);
  const T kept = last.value_or(fallback);
  if (ConfigurationRead) ServiceLog->Write(read.error().message + "; " + serving(kept));
  return kept;
}

unsigned TVLService::TickWorkers() {
  return TickValue(ReadServiceWorkers(*platform_.registry), Workers, kDefaultServiceWorkers, [](unsigned kept) {
    return std::to_string(kept) + " workers hash this tick";
  });
}

ServicePriority TVLService::TickPriority() {
  return TickValue(ReadServicePriority(*platform_.registry), Priority, ServicePriority::Background,
                   [](ServicePriority kept) {
                     return std::string("the tasks are verified at ") +
                            (kept == ServicePriority::Background ? "background" : "normal") + " priority this tick";
                   });
}

// A list that cannot be loaded ends its own task as a corrupt list does (with the
// completion of a seal mismatch), never the tick: the tasks after it still run, and its
// hour is not lost for the day.
ListCheckResult TVLService::ListNotLoaded(const vtvtask& task, const platform::Error& error) {
  const std::string problem = "Unable to load object list " + error.message;
  ServiceLog->Write(problem);
  listProblems_.Problem(task.path, problem);
  return ListCheckResult::SealMismatch;
}

void TVLService::ReportSealKeyProblem(const std::string& message) {
  // Logged on every tick like the seal messages; reported once per distinct problem so
  // the event log is not flooded every interval.
  const std::string text = "Unable to load the seal key, no task runs: " + message;
  ServiceLog->Write(text);
  keyProblems_.Problem(kSealKeySubject, text);
}

// --- Install and uninstall ------------------------------------------------------------

platform::Status TVLService::Install() {
  const platform::ServiceConfig config{kServiceName, kServiceDisplayName,
                                       platform::StartType::Automatic, moduleFileName_};
  if (auto installed = platform_.services->Install(config); !installed) return installed;
  return ServiceAfterInstall();
}

platform::Status TVLService::Uninstall() {
  if (auto removed = platform_.services->Uninstall(kServiceName); !removed) return removed;
  return ServiceAfterUninstall();
}

platform::Status TVLService::ServiceAfterInstall() {
  auto key = platform_.registry->Open(platform::RootKey::LocalMachine, EventSourceKey(),
                                      platform::RegAccess::AllAccess, true);
  if (!key) return std::unexpected(key.error());
  platform::RegistryKey& source = **key;
  if (auto s = source.WriteString("CategoryMessageFile", moduleFileName_); !s) return s;
  if (auto s = source.WriteString("EventMessageFile", moduleFileName_); !s) return s;
  if (auto s = source.WriteDword("CategoryCount", 1); !s) return s;
  return source.WriteDword("TypesSupported", 1);
}

platform::Status TVLService::ServiceAfterUninstall() {
  auto deleted = platform_.registry->DeleteKey(platform::RootKey::LocalMachine, EventSourceKey());
  if (!deleted && deleted.error().code == platform::errc::kFileNotFound) return {};
  return deleted;
}

ServiceSwitches ParseServiceSwitches(std::span<const std::string_view> args) {
  ServiceSwitches switches;
  const struct {
    std::string_view name;
    bool ServiceSwitches::*flag;
  } kSwitches[] = {{"INSTALL", &ServiceSwitches::install}, {"UNINSTALL", &ServiceSwitches::uninstall},
                   {"SILENT", &ServiceSwitches::silent},   {"HELP", &ServiceSwitches::help},
                   {"H", &ServiceSwitches::help},          {"?", &ServiceSwitches::help},
                   {"VERSION", &ServiceSwitches::version}};
  for (std::string_view arg : args) {
    bool known = false;
    // The two long forms that every command-line program answers.
    if (EqualsIgnoreAsciiCase(arg, "--help")) known = switches.help = true;
    else if (EqualsIgnoreAsciiCase(arg, "--version")) known = switches.version = true;
    else if (arg.size() >= 2 && (arg.front() == '/' || arg.front() == '-'))
      for (const auto& candidate : kSwitches)
        if (EqualsIgnoreAsciiCase(arg.substr(1), candidate.name)) known = switches.*candidate.flag = true;
    if (!known && !switches.unknown) switches.unknown = std::string(arg);
  }
  return switches;
}

}  // namespace velmora
