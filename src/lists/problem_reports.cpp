// SPDX-License-Identifier: Apache-2.0
#include "lists/problem_reports.h"

#include <utility>

namespace velmora {

// Each report runs with the mutex held, which keeps reports in the order of the changes to
// current_; a reporter must therefore not call back into the same object.
ProblemReports::ProblemReports(Reporter problem, Reporter ended)
    : problem_(std::move(problem)), ended_(std::move(ended)) {}

void ProblemReports::Problem(const std::string& subject, const std::string& message) {
  const std::lock_guard lock(mutex_);
  auto [entry, added] = current_.try_emplace(subject, message);
  if (!added) {
    if (entry->second == message) return;
    entry->second = message;
  }
  problem_(subject, message);
}

void ProblemReports::Sound(const std::string& subject, std::string_view message) {
  const std::lock_guard lock(mutex_);
  // Nothing erased means the subject had no problem, so repeated sound checks stay silent.
  if (current_.erase(subject) == 0) return;
  if (ended_) ended_(subject, message);
}

void ProblemReports::Clear() {
  const std::lock_guard lock(mutex_);
  current_.clear();
}

}  // namespace velmora
