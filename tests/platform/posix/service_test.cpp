// SPDX-License-Identifier: Apache-2.0
// The emulated Service Control Manager and a service host running in a child process.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "platform/posix/hive_store.h"
#include "platform/posix/registry.h"
#include "platform/posix/service_control.h"
#include "platform/posix/service_host.h"
#include "temp_system_root.h"

namespace velmora::platform::posix {
namespace {

using ServiceTest = TempSystemRoot;

// Drives the emulated service manager and host through the state they keep below the temporary
// root: the service's registry key and the record services/vlservice.state. Install writes the
// key, a running host keeps the record, and QueryState needs both: without the key it fails, and
// with a key but no live process behind a record it answers Stopped. Since this state is on disk,
// a newly built object sees it even from another process, which lets a parent watch its forked
// child.
const ServiceConfig kConfig{.name = "VLService",
                            .displayName = "Velmora Service",
                            .startType = StartType::Automatic,
                            .imagePath = "/opt/velmora/bin/VLService"};

// Expects a failed query and checks how far it got as well as the code. The message reads *state,
// which happens just when the assertion fails and a state is therefore present.
void ExpectQueryError(std::string_view name, ServiceQueryStage stage, std::uint32_t code) {
  const auto state = PosixServiceControl().QueryState(name);
  ASSERT_FALSE(state) << "state " << static_cast<int>(*state);
  EXPECT_EQ(state.error().stage, stage);
  EXPECT_EQ(state.error().code, code);
}

TEST_F(ServiceTest, InstallWritesTheServiceKeyAndUninstallRemovesIt) {
  PosixServiceControl scm;
  ExpectQueryError("VLService", ServiceQueryStage::OpenService, errc::kServiceDoesNotExist);
  ASSERT_TRUE(scm.Install(kConfig));
  EXPECT_EQ(scm.Install(kConfig).error().code, errc::kServiceExists);
  EXPECT_EQ(scm.QueryState("VLService").value(), ServiceState::Stopped);

  // Reads the key through a separate registry object, so the checks cover what Install stored and
  // not what scm remembers.
  auto key = PosixRegistry().Open(RootKey::LocalMachine, "SYSTEM\\CurrentControlSet\\Services\\VLService",
                                  RegAccess::Read, false);
  ASSERT_TRUE(key);
  EXPECT_EQ((*key)->ReadDword("Type").value(), 0x10u);
  // StartType::Automatic from kConfig is stored as 2. Type, ErrorControl and ObjectName are not
  // named in kConfig, so Install's caller need not supply them.
  EXPECT_EQ((*key)->ReadDword("Start").value(), 2u);
  EXPECT_EQ((*key)->ReadDword("ErrorControl").value(), 1u);
  EXPECT_EQ((*key)->ReadString("ImagePath").value(), kConfig.imagePath);
  EXPECT_EQ((*key)->ReadString("DisplayName").value(), "Velmora Service");
  EXPECT_EQ((*key)->ReadString("ObjectName").value(), "LocalSystem");
  const auto values = (*key)->Values().value();
  // Fatal because values[3] is read next. Reading by position also ties the test to the order in
  // which Values lists them.
  ASSERT_EQ(values.size(), 6u);
  EXPECT_EQ(values[3].type, RegType::ExpandSz);

  ASSERT_TRUE(scm.Uninstall("vlservice"));
  ExpectQueryError("VLService", ServiceQueryStage::OpenService, errc::kServiceDoesNotExist);
  EXPECT_EQ(scm.Uninstall("VLService").error().code, errc::kServiceDoesNotExist);
  // A backslash separates keys in a registry path, so such a name would reach below Services\a
  // instead of naming one service.
  EXPECT_EQ(scm.Install({.name = "a\\b", .displayName = "x", .imagePath = "/x"}).error().code, errc::kInvalidName);
  ExpectQueryError("", ServiceQueryStage::OpenService, errc::kInvalidName);
}

TEST_F(ServiceTest, UnreadableDatabaseFailsToOpenTheManager) {
  ASSERT_TRUE(PosixServiceControl().Install(kConfig));
  // Install has created the hive, so the failure is about access and not a missing file. This
  // needs an ordinary user, as root can read a file of mode 0000.
  ASSERT_EQ(::chmod(HiveFile(RootKey::LocalMachine).c_str(), 0000), 0);
  ExpectQueryError("VLService", ServiceQueryStage::OpenManager, errc::kAccessDenied);
}

void WriteStateRecord(const std::filesystem::path& root, const std::string& text) {
  std::filesystem::create_directories(root / "services");
  // The file name is the service name in lower case. Opening truncates, so each record replaces
  // the one before.
  std::ofstream(root / "services" / "vlservice.state") << text;
}

TEST_F(ServiceTest, RecordOfAGoneProcessReadsAsStopped) {
  ASSERT_TRUE(PosixServiceControl().Install(kConfig));
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  // Reaping the child matters: until then it remains a zombie whose pid still exists, and the
  // record would not name a gone process.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const std::string self = std::to_string(::getpid());
  const struct {
    std::string record;
    ServiceState expected;
  } cases[] = {
      {"state=4\npid=" + std::to_string(gone) + "\nstart=0\n", ServiceState::Stopped},
      // This process is alive but started after clock tick 1: the pid was recycled.
      {"state=4\npid=" + self + "\nstart=1\n", ServiceState::Stopped},
      {"state=4\npid=" + self + "\nstart=0\n", ServiceState::Running},
      {"state=3\npid=" + self + "\n", ServiceState::StopPending},
  };
  // The last two cases show that a start of 0, or no start line at all, does not count against a
  // live pid.
  for (const auto& c : cases) {
    WriteStateRecord(root_, c.record);
    EXPECT_EQ(PosixServiceControl().QueryState("VLService").value(), c.expected) << c.record;
  }
  // An unreadable record is an error, not Stopped. The service key was found, so the failure
  // belongs to the status stage.
  WriteStateRecord(root_, "garbage\n");
  ExpectQueryError("VLService", ServiceQueryStage::QueryStatus, 13);
}

// Polls the emulated SCM for up to five seconds until `name` is in `wanted`.
bool WaitForState(std::string_view name, ServiceState wanted) {
  for (int i = 0; i < 500; ++i) {
    // A failed query counts as "not yet", so polling may begin before the host has written its
    // record.
    const auto state = PosixServiceControl().QueryState(name);
    if (state && *state == wanted) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Returns -1 when the record or its pid line is missing, a value that cannot equal a forked
// child's pid.
long RecordedPid(const std::filesystem::path& root) {
  std::ifstream in(root / "services" / "vlservice.state");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("pid=")) return std::stol(line.substr(4));
  return -1;
}

TEST_F(ServiceTest, HostInAChildProcessRunsUntilSigterm) {
  ASSERT_TRUE(PosixServiceControl().Install(kConfig));
  // Chosen before the fork so that both processes know the path; its appearance is the parent's
  // message to the child.
  const std::filesystem::path release = root_ / "release";
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    bool stopped = false;
    // Expectations failing in the child would not reach the parent's results, so the outcome
    // travels as exit status: 0 if Run succeeded and the stop arrived within ten seconds.
    const auto ran = PosixServiceHost().Run("VLService", [&](StopSignal& stop) {
      stopped = stop.WaitFor(std::chrono::seconds(10));
      // Winding down takes until the test has seen StopPending.
      for (int i = 0; i < 500 && !std::filesystem::exists(release); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    ::_exit(ran && stopped ? 0 : 1);
  }

  ASSERT_TRUE(WaitForState("VLService", ServiceState::Running));
  EXPECT_EQ(RecordedPid(root_), child);
  // A second host of the same service is refused while the first runs.
  EXPECT_EQ(PosixServiceHost().Run("VLService", [](StopSignal&) {}).error().code, 1056u);

  ASSERT_EQ(::kill(child, SIGTERM), 0);
  EXPECT_TRUE(WaitForState("VLService", ServiceState::StopPending));
  // Lets the child finish, now that StopPending has been looked for. Without this hold the state
  // could come and go between two polls 10 ms apart.
  std::ofstream(release).put('x');
  int status = 0;
  pid_t ended = 0;
  // WNOHANG yields 0 while the child runs, so the loop ends on its pid, on -1 for an error, or
  // after 500 rounds with 0.
  for (int i = 0; i < 500 && (ended = ::waitpid(child, &status, WNOHANG)) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (ended != child) {
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  ASSERT_EQ(ended, child) << "the host did not end within five seconds";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(PosixServiceControl().QueryState("VLService").value(), ServiceState::Stopped);
  EXPECT_FALSE(std::filesystem::exists(root_ / "services" / "vlservice.state"));
}

TEST_F(ServiceTest, AnExceptionFromExecuteComesBackAsAnErrorAndClearsTheRecord) {
  ASSERT_TRUE(PosixServiceControl().Install(kConfig));
  // Run turns the exception into an error value whose message joins the service name and what().
  // The record must go too, although this process is still alive.
  const auto ran =
      PosixServiceHost().Run("VLService", [](StopSignal&) { throw std::runtime_error("planned failure"); });
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message, "service VLService failed: planned failure");
  EXPECT_EQ(PosixServiceControl().QueryState("VLService").value(), ServiceState::Stopped);
  EXPECT_FALSE(std::filesystem::exists(root_ / "services" / "vlservice.state"));
}

}  // namespace
}  // namespace velmora::platform::posix
