// SPDX-License-Identifier: Apache-2.0
#pragma once
// Lasting problems of named subjects (the task list, an object list, the seal key),
// reported once when a problem appears and again only when it changes, so a check that
// fails on every 3-second tick does not flood the event log; and once more, where an
// end report is given, when the subject is sound again. Safe to use from several threads
// (the service's tick and its real-time watch report the same lists); the reports are
// made one at a time.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace velmora {

class ProblemReports {
 public:
  // Hears of the subject and the message.
  using Reporter = std::function<void(const std::string& subject, std::string_view message)>;
  // `problem` reports a problem's message; `ended` (may be empty) the message of its end.
  ProblemReports(Reporter problem, Reporter ended);

  // Reports `message` unless it is the subject's current problem already.
  void Problem(const std::string& subject, const std::string& message);
  // Reports `message` through `ended` when the subject had a problem; it has none now.
  void Sound(const std::string& subject, std::string_view message);
  // Forgets every problem, as at the start of a run.
  void Clear();

 private:
  Reporter problem_;
  Reporter ended_;
  std::mutex mutex_;
  std::map<std::string, std::string, std::less<>> current_;
};

}  // namespace velmora
