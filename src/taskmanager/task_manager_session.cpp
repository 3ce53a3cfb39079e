// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/task_manager_session.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "shared/config.h"
#include "shared/seal.h"
#include "shared/seal_key.h"
#include "shared/task_list.h"
#include "taskmanager/schedule_items.h"

namespace velmora::taskmanager {
namespace {

constexpr std::string_view kNoKey = "No usable seal key, the task list cannot be saved: ";
constexpr std::string_view kNoConfiguration =
    "The configuration cannot be read, so where the task list belongs is not known; it is not saved until the "
    "configuration is mended and the task manager started again: ";

// An existence check that cannot tell counts as "exists": asking once too often is
// harmless, replacing the administrator's list unasked is not.
bool MayExist(const std::string& path) {
  // The overload with an error code doesn't throw; it returns false on failure, so ec has to count
  // towards the result.
  std::error_code ec;
  bool exists = std::filesystem::exists(path, ec);
  return exists || ec;
}

std::string OverwriteQuestion(const std::string& path, std::size_t count) {
  return "The task list " + path +
         " could not be loaded at start-up. Saving replaces it and its seal with the " +
         std::to_string(count) + (count == 1 ? " task" : " tasks") +
         " now in the list. Save anyway?";
}

}  // namespace

std::string MainWindowCaption(bool modified) {
  return (modified ? "*" : "") + std::string(kMainWindowCaption);
}

Description Describe(const vtvtask& task) {
  // Values outside a box's list become -1 for display only; the task itself keeps them.
  return {task.path, ItemIndexFor(task.freq, kMainFrequencyItems.size()),
          ItemIndexFor(task.date, kDayItems.size()), ItemIndexFor(task.time, kHoursPerDay)};
}

TaskManagerSession::TaskManagerSession(platform::Registry& registry,
                                       std::string programDirectory)
    : registry_(registry),
      programDirectory_(std::move(programDirectory)),
      directory_(programDirectory_) {}

std::string TaskManagerSession::TaskListPath() const {
  return JoinPath(directory_, kTaskListFileName);
}

std::string TaskManagerSession::SealPath() const { return SealFileName(TaskListPath()); }

Report TaskManagerSession::LoadTaskList() {
  entries_.Assign({});
  stored_.clear();
  loadFailed_ = true;  // until the list has been read

  Report report;
  if (platform::Result<std::string> key = LoadSealKey(std::nullopt, programDirectory_)) {
    key_ = std::move(*key);
  } else {
    keyProblem_ = key.error().message;
    report.status = std::string(kNoKey) + keyProblem_;
  }

  DesktopTaskListDirectory lookup = LookupDesktopTaskListDirectory(registry_, programDirectory_);
  directory_ = lookup.directory;
  configurationProblem_.reset();
  if (lookup.configurationUnreadable) configurationProblem_ = lookup.status.error().message;
  if (!lookup.status) {
    report.error = lookup.status.error().message;
    return report;
  }
  if (!key_) return report;

  SealedFile sealed = ReadSealedFile(hasher_, TaskListPath(), *key_, kMaxTaskListBytes);
  switch (sealed.result) {
    case SealResult::Unreadable:
      report.status = "Unable to read HMAC file " + SealPath();
      return report;
    case SealResult::Mismatch:
      report.status = "Incorrect file format " + TaskListPath();
      return report;
    case SealResult::Match:
      break;
  }
  platform::Result<std::vector<TaskEntry>> parsed = ParseTaskListForDesktop(sealed.content);
  if (!parsed) {
    report.error = parsed.error().message;
    return report;
  }
  entries_.Assign(*parsed);
  stored_ = std::move(*parsed);
  loadFailed_ = false;
  return report;
}

Report TaskManagerSession::SaveTaskList(const ConfirmOverwrite& confirm) {
  if (!key_) return {std::string(kNoKey) + keyProblem_, std::nullopt};
  if (configurationProblem_) return {std::string(kTaskListNotSaved), std::string(kNoConfiguration) + *configurationProblem_};
  if (loadFailed_ && MayExist(TaskListPath()) &&
      !confirm(OverwriteQuestion(TaskListPath(), entries_.Count())))
    return {std::string(kTaskListNotSaved), std::nullopt};

  std::vector<TaskEntry> written = entries_.ToTaskEntries();
  SaveTaskListResult saved = velmora::SaveTaskList(hasher_, directory_, written, *key_);
  if (saved.outcome != SaveTaskListOutcome::XmlNotWritten) loadFailed_ = false;
  switch (saved.outcome) {
    case SaveTaskListOutcome::Saved:
      stored_ = std::move(written);
      return {std::string(kTaskListSaved), std::nullopt};
    // The list on disk then fails its seal at the next load: the edits are not safe yet.
    case SaveTaskListOutcome::SealNotWritten:
      return {"Unable to HMAC save: " + SealPath(), std::nullopt};
    case SaveTaskListOutcome::XmlNotWritten:
      break;
  }
  return {std::nullopt, saved.message};
}

}  // namespace velmora::taskmanager
