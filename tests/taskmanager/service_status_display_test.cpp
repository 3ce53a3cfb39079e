// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/service_status_display.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "shared/service_status.h"
#include "test_system.h"

namespace velmora::taskmanager {
namespace {

using platform::ServiceQueryError;
using platform::ServiceQueryStage;
using platform::ServiceState;
using Query = std::expected<ServiceState, ServiceQueryError>;

// A service manager that answers every query with a prepared outcome, to reach the
// error codes that a real manager gives only on broken systems.
class PreparedServices : public platform::ServiceControl {
 public:
  // Takes either a state or an error, since both fit in the one expected value.
  explicit PreparedServices(Query answer) : answer_(answer) {}
  platform::Status Install(const platform::ServiceConfig&) override { return {}; }
  platform::Status Uninstall(std::string_view) override { return {}; }
  // Keeps the requested name, so that the test can also verify which service was asked about.
  Query QueryState(std::string_view name) override {
    asked = name;
    return answer_;
  }
  std::string asked;

 private:
  Query answer_;
};

// Wraps the error in std::unexpected, which selects the failure side of Query; the stage matters
// as much as the code.
Query Failed(ServiceQueryStage stage, std::uint32_t code) {
  return std::unexpected(ServiceQueryError{stage, code});
}

// The same code reads differently by stage: 5 is a plain request error from OpenManager, access
// denied from OpenService, and leaves the line alone from QueryStatus.
TEST(ServiceStatusDisplayTest, EveryQueryOutcomeGivesItsLineOrKeepsTheOldOne) {
  const struct {
    Query query;
    std::optional<std::string> line;
  } cases[] = {
      {Failed(ServiceQueryStage::OpenManager, 5), "Service status: service request error"},
      {Failed(ServiceQueryStage::OpenManager, 1234), "Service status: service request error"},
      {Failed(ServiceQueryStage::OpenService, 5),
       "Service status: service request error (access denied)"},
      {Failed(ServiceQueryStage::OpenService, 6),
       "Service status: service request error (invalid handle)"},
      {Failed(ServiceQueryStage::OpenService, 123), "Service status: service name is incorrect"},
      {Failed(ServiceQueryStage::OpenService, 1060), "Service status: not defined"},
      {Failed(ServiceQueryStage::OpenService, 1072), std::nullopt},
      {Failed(ServiceQueryStage::QueryStatus, 5), std::nullopt},
      {ServiceState::Stopped, "Service status: not started"},
      {ServiceState::StartPending, "Service status: starting"},
      {ServiceState::StopPending, "Service status: stopping"},
      {ServiceState::Running, "Service status: is working"},
      {ServiceState::ContinuePending, std::nullopt},
      {ServiceState::PausePending, std::nullopt},
      {ServiceState::Paused, std::nullopt},
  };
  for (const auto& c : cases) {
    // Several cases share the empty result, and their trace is then the same text.
    SCOPED_TRACE(c.line.value_or("(keeps the line)"));
    PreparedServices services(c.query);
    EXPECT_EQ(QueryServiceStatusLine(services), c.line);
    EXPECT_EQ(services.asked, "VLService");
  }
}

// The directory iterator holds a descriptor of its own while it counts. It is included in each
// count, so two results can be compared, though neither is the exact number open otherwise. Relies
// on Linux's /proc.
std::size_t OpenDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

TEST(ServiceStatusDisplayTest, EmulatedServiceManagerFromAbsentToInstalled) {
  testing::TestSystem system;
  platform::ServiceControl& services = *system.Platform().services;
  EXPECT_EQ(QueryServiceStatusLine(services), "Service status: not defined");

  ASSERT_TRUE(services.Install({kServiceName, "Velmora Service", platform::StartType::Automatic,
                                system.ProgramDirectory() + "VLService"}));
  EXPECT_EQ(QueryServiceStatusLine(services), "Service status: not started");

  // The count is taken after queries have already run, so anything opened once on first use is in
  // it. A query that left one descriptor open would raise the count by 100.
  const std::size_t before = OpenDescriptors();
  for (int tick = 0; tick < 100; ++tick) ASSERT_EQ(QueryServiceStatusLine(services), "Service status: not started");
  EXPECT_EQ(OpenDescriptors(), before);
}

// Ticks until the line reads `expected` or five seconds have passed; the last line read.
std::optional<std::string> TickUntil(platform::ServiceControl& services, const std::string& expected) {
  // The steady clock keeps the limit at five seconds even when the system time is changed.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::optional<std::string> line = QueryServiceStatusLine(services);
  // An empty line compares unequal to any string, so a transitional state without a line of its
  // own just leads to another poll.
  while (line != expected && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    line = QueryServiceStatusLine(services);
  }
  return line;
}

TEST(ServiceStatusDisplayTest, RunningHostReadsAsWorkingAndItsEndAsNotStarted) {
  testing::TestSystem system;
  platform::Platform& machine = system.Platform();
  ASSERT_TRUE(machine.services->Install({kServiceName, "Velmora Service",
                                         platform::StartType::Automatic,
                                         system.ProgramDirectory() + "VLService"}));
  std::promise<void> release;
  // A shared_future can be copied into the callback, which a plain future cannot.
  std::shared_future<void> released = release.get_future().share();
  // The host runs on its own thread, so that this one can query the service while the callback is
  // still waiting.
  std::thread host([&] {
    auto ran = machine.serviceHost->Run(kServiceName, [released](platform::StopSignal&) {
      // Longer than the five seconds of polling, so the service stays up while it is being
      // observed, yet the thread still ends if the release never comes.
      released.wait_for(std::chrono::seconds(10));
    });
    EXPECT_TRUE(ran) << ran.error().message;
  });
  // An EXPECT and not an ASSERT: returning early would destroy a joinable thread, which terminates
  // the whole test program.
  EXPECT_EQ(TickUntil(*machine.services, "Service status: is working"), "Service status: is working");
  release.set_value();
  // After the join Run has returned, so the next poll looks at a host that has ended.
  host.join();
  EXPECT_EQ(TickUntil(*machine.services, "Service status: not started"), "Service status: not started");
}

}  // namespace
}  // namespace velmora::taskmanager
