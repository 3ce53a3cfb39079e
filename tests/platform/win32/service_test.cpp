// SPDX-License-Identifier: Apache-2.0
// Service control and the service host against the real Service Control Manager.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/platform.h"
#include "platform/win32/service_controls.h"
#include "test_support.h"

namespace velmora::platform {
namespace {

using namespace std::chrono_literals;
using win32::OwnedServiceHandle;
using win32::testing::ProgramDirectory;
using velmora::testing::ReadBytes;
using win32::testing::UniqueName;

// The image path the SCM recorded for a service.
std::string RecordedImagePath(const std::string& name) {
  // The right to connect is all the manager handle needs for opening a service; what may be done
  // with the service is asked for in OpenServiceA.
  OwnedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  OwnedServiceHandle service(OpenServiceA(manager.get(), name.c_str(), SERVICE_QUERY_CONFIG));
  DWORD needed = 0;
  // This call has no buffer and is expected to fail; it only sets `needed` to the size of the
  // structure and the strings behind it.
  QueryServiceConfigA(service.get(), nullptr, 0, &needed);
  std::string buffer(needed, '\0');
  // The pointers in the structure lead into this same buffer, so the path is copied into the
  // returned string before the buffer goes.
  auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
  if (!QueryServiceConfigA(service.get(), config, needed, &needed)) return "<query failed>";
  return config->lpBinaryPathName;
}

TEST(Win32ServiceControlTest, InstallQueryUninstall) {
  auto platform = CreatePlatform();
  ServiceControl& services = *platform->services;
  const std::string name = UniqueName("VelmoraTestInstall");
  // The path has spaces on purpose, for the check of the quotes below. The service is never
  // started, so no such program has to exist.
  const ServiceConfig config{name, "Velmora Test Service", StartType::Demand,
                             "C:\\Program Files\\Velmora Test\\dummy.exe"};

  auto installed = services.Install(config);
  ASSERT_TRUE(installed) << installed.error().message;
  EXPECT_EQ(services.QueryState(name).value(), ServiceState::Stopped);
  // Quoted, or the SCM would run "C:\Program" with the rest as arguments.
  EXPECT_EQ(RecordedImagePath(name), "\"C:\\Program Files\\Velmora Test\\dummy.exe\"");
  // A second install under the same name is an error and not an update.
  EXPECT_EQ(services.Install(config).error().code, errc::kServiceExists);

  // The SCM drops a deleted service only when its last handle closes. RecordedImagePath has closed
  // its own by now, so the name can be gone right after this call.
  auto removed = services.Uninstall(name);
  ASSERT_TRUE(removed) << removed.error().message;
  auto gone = services.QueryState(name);
  ASSERT_FALSE(gone);
  // The stage says which step failed: the manager was reached and the service was not found in it.
  EXPECT_EQ(gone.error().stage, ServiceQueryStage::OpenService);
  EXPECT_EQ(gone.error().code, errc::kServiceDoesNotExist);
  EXPECT_EQ(services.Uninstall(name).error().code, errc::kServiceDoesNotExist);
}

// Polls the service's status until `done` holds or the time runs out.
template <class Done>
SERVICE_STATUS PollStatus(SC_HANDLE service, std::chrono::milliseconds limit, Done done) {
  // If the very first query fails this goes back all zero, and zero is none of the service states,
  // so a caller's check of the state fails.
  SERVICE_STATUS status{};
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The query and `done` come before the look at the clock, so even a limit of 0 ms gives one
  // fresh status. When the time runs out the last status is returned although `done` does not
  // hold, so callers check the state themselves.
  while (QueryServiceStatus(service, &status) && !done(status) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  return status;
}

// The service program beside this test program and the file it records its run in.
struct TestServiceProgram {
  // The members are initialized before this body runs. A record left by an earlier run would
  // otherwise pass for one of this run; removing a file that is not there is no error.
  TestServiceProgram() { std::filesystem::remove(stateFile); }
  // Must stay declared before stateFile, which is built from it.
  const std::string path = ProgramDirectory() + "velmora_win32_test_service.exe";
  const std::string stateFile = path + ".state";
};

// Installs the test program as a demand-start service under a unique name before each test and
// stops and uninstalls it afterwards. Each test starts the service itself, because one of them has
// to prepare a file first.
class Win32ServiceHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, but TearDown still runs.
    auto installed = platform_->services->Install({name_, name_, StartType::Demand, program_.path});
    ASSERT_TRUE(installed) << installed.error().message;
  }
  void TearDown() override {
    OwnedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
    OwnedServiceHandle service(OpenServiceA(manager.get(), name_.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
    SERVICE_STATUS status{};
    // The result is ignored: the service may never have started or may have stopped already, and
    // then the wait below ends with its first query.
    ControlService(service.get(), SERVICE_CONTROL_STOP, &status);
    // Waits for the end because the SCM keeps a deleted service as long as it runs, and because a
    // running program would hold its image and could still write its state file during the next
    // test.
    PollStatus(service.get(), 10s, [](const SERVICE_STATUS& s) { return s.dwCurrentState == SERVICE_STOPPED; });
    (void)platform_->services->Uninstall(name_);
  }

  TestServiceProgram program_;
  std::unique_ptr<Platform> platform_ = CreatePlatform();
  const std::string name_ = UniqueName("VelmoraTestHost");
};

TEST_F(Win32ServiceHostTest, RunsUntilStoppedAcceptingStopButNeverPause) {
  OwnedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  // The right to pause is asked for so that the refusal below comes from what the service accepts;
  // without it the handle itself would be denied access.
  OwnedServiceHandle service(OpenServiceA(manager.get(), name_.c_str(),
                                          SERVICE_START | SERVICE_STOP | SERVICE_PAUSE_CONTINUE |
                                              SERVICE_QUERY_STATUS));
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr)) << GetLastError();

  // Waits for the end of START_PENDING rather than for RUNNING, so a service that fails at once is
  // reported without using up the 20 seconds.
  SERVICE_STATUS status = PollStatus(service.get(), 20s, [](const SERVICE_STATUS& s) {
    return s.dwCurrentState != SERVICE_START_PENDING;
  });
  ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  // Compares the whole mask, so an added SERVICE_ACCEPT_PAUSE_CONTINUE fails here too.
  EXPECT_EQ(status.dwControlsAccepted,
            static_cast<DWORD>(SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PRESHUTDOWN));
  EXPECT_EQ(platform_->services->QueryState(name_).value(), ServiceState::Running);

  EXPECT_FALSE(ControlService(service.get(), SERVICE_CONTROL_PAUSE, &status));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_SERVICE_CONTROL));
  // A limit of 0 ms and a condition that is always true make this a single query: the refused
  // pause has changed nothing.
  EXPECT_EQ(PollStatus(service.get(), 0ms, [](const SERVICE_STATUS&) { return true; }).dwCurrentState,
            static_cast<DWORD>(SERVICE_RUNNING));

  // ControlService fills `status` with what the service last reported, so STOP_PENDING has to be
  // set by the time the control has been handled.
  ASSERT_TRUE(ControlService(service.get(), SERVICE_CONTROL_STOP, &status)) << GetLastError();
  EXPECT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOP_PENDING));
  EXPECT_EQ(status.dwWaitHint, 5000u);
  // The starting point for both checks of progress: no poll may see a lower checkpoint than the
  // one before, and the last one seen must be higher than this.
  const DWORD firstCheckpoint = status.dwCheckPoint;
  DWORD lastCheckpoint = firstCheckpoint;
  status = PollStatus(service.get(), 15s, [&](const SERVICE_STATUS& s) {
    // The final STOPPED status is left out, since a checkpoint has meaning only while an operation
    // is pending.
    if (s.dwCurrentState == SERVICE_STOP_PENDING) {
      // Equal is fine here, as polls 50 ms apart can meet the same checkpoint twice: 1, 1, 2
      // passes and 2, 1 fails.
      EXPECT_GE(s.dwCheckPoint, lastCheckpoint) << "checkpoints never fall while stopping";
      EXPECT_EQ(s.dwWaitHint, 5000u);
      lastCheckpoint = s.dwCheckPoint;
    }
    return s.dwCurrentState == SERVICE_STOPPED;
  });
  ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(NO_ERROR));
  EXPECT_GT(lastCheckpoint, firstCheckpoint) << "the two-second wind-down must show progress";
  // The exact text shows that execute ran once and came to its regular end.
  EXPECT_EQ(ReadBytes(program_.stateFile), "execute\nstopped\n");
}

// What the handler does with each control: the machine's shutdown stops the service as a
// stop request does; pause, continue and the rest are refused.
TEST(Win32ServiceControlsTest, ShutdownStopsLikeStopAndPauseIsRefused) {
  using win32::ControlAction;
  // The last entry, 128, is the first of the codes Windows leaves to services for their own use.
  const std::pair<DWORD, ControlAction> cases[] = {
      {SERVICE_CONTROL_STOP, ControlAction::Stop},          {SERVICE_CONTROL_SHUTDOWN, ControlAction::Stop},
      {SERVICE_CONTROL_PRESHUTDOWN, ControlAction::Stop},   {SERVICE_CONTROL_INTERROGATE, ControlAction::Answer},
      {SERVICE_CONTROL_PAUSE, ControlAction::Refuse},       {SERVICE_CONTROL_CONTINUE, ControlAction::Refuse},
      {SERVICE_CONTROL_PARAMCHANGE, ControlAction::Refuse}, {128, ControlAction::Refuse},
  };
  // Calls the mapping directly, with no service involved, which is how the shutdown controls can
  // be tested at all.
  for (const auto& [control, action] : cases) EXPECT_EQ(win32::ActionOfControl(control), action) << control;
}

// Only the SCM itself sends SHUTDOWN and PRESHUTDOWN, at a machine shutdown, and only
// to a service whose status accepts them (checked in the test above). Another program's
// ControlService with SHUTDOWN is refused by the SCM, on Windows and under Wine alike,
// and never reaches the service, which keeps running until it is stopped.
TEST_F(Win32ServiceHostTest, AShutdownControlFromAProgramIsRefusedByTheScm) {
  OwnedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  OwnedServiceHandle service(OpenServiceA(manager.get(), name_.c_str(),
                                          SERVICE_START | SERVICE_STOP | SERVICE_QUERY_STATUS));
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr)) << GetLastError();
  SERVICE_STATUS status = PollStatus(service.get(), 20s, [](const SERVICE_STATUS& s) {
    return s.dwCurrentState != SERVICE_START_PENDING;
  });
  ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_RUNNING));
  for (DWORD control : {DWORD{SERVICE_CONTROL_SHUTDOWN}, DWORD{SERVICE_CONTROL_PRESHUTDOWN}}) {
    EXPECT_FALSE(ControlService(service.get(), control, &status)) << control;
    // Not the error a refused pause gives: the service does accept these controls, but a program
    // may not send them.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << control;
  }
  EXPECT_EQ(PollStatus(service.get(), 0ms, [](const SERVICE_STATUS&) { return true; }).dwCurrentState,
            static_cast<DWORD>(SERVICE_RUNNING));
}

TEST_F(Win32ServiceHostTest, AnExceptionFromExecuteStopsTheServiceAndComesBackAsAnError) {
  // The file must exist before the service starts, since it is all that sets this run apart from
  // those of the other tests.
  const std::string marker = program_.path + ".throw";
  std::ofstream(marker).put('x');
  // Removes the marker on every way out, a failed ASSERT included, or the service of a later test
  // would find it.
  struct RemoveMarker {
    std::string path;
    ~RemoveMarker() { std::filesystem::remove(path); }
  } removeMarker{marker};
  OwnedServiceHandle manager(OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT));
  OwnedServiceHandle service(OpenServiceA(manager.get(), name_.c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
  ASSERT_TRUE(service);
  ASSERT_TRUE(StartServiceA(service.get(), 0, nullptr)) << GetLastError();

  // No stop is sent, and the handle has no right to send one: the service has to reach STOPPED by
  // itself.
  const SERVICE_STATUS status = PollStatus(service.get(), 20s, [](const SERVICE_STATUS& s) {
    return s.dwCurrentState == SERVICE_STOPPED;
  });
  ASSERT_EQ(status.dwCurrentState, static_cast<DWORD>(SERVICE_STOPPED));
  EXPECT_EQ(status.dwWin32ExitCode, static_cast<DWORD>(ERROR_EXCEPTION_IN_SERVICE));
  // The program writes the host's error once the dispatcher has returned, after STOPPED.
  const std::string expected = "execute\nservice VelmoraHostTest failed: planned failure\n";
  // Up to 200 waits of 50 ms, so 10 seconds at most. The service name in the expected text is a
  // fixed one, not the unique name_ it was installed under.
  for (int i = 0; i < 200 && ReadBytes(program_.stateFile) != expected; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(ReadBytes(program_.stateFile), expected);
}

TEST(Win32ServiceHostOutsideScmTest, FailsWith1063AndNeverRunsExecute) {
  // Its constructor removes an old state file, so the check at the end speaks of this run alone.
  const TestServiceProgram program;
  // Quoted in case the directory has spaces, and kept in a string of its own because
  // CreateProcessA takes a writable buffer.
  std::string commandLine = "\"" + program.path + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process))
      << GetLastError();
  // CreateProcessA hands over two handles, and both have to be closed.
  win32::OwnedHandle processHandle(process.hProcess), threadHandle(process.hThread);
  ASSERT_EQ(WaitForSingleObject(processHandle.get(), 20000), static_cast<DWORD>(WAIT_OBJECT_0));
  DWORD exitCode = 0;
  ASSERT_TRUE(GetExitCodeProcess(processHandle.get(), &exitCode));
  // The dispatcher can connect only in a process the SCM started; the program passes that error on
  // as its exit code.
  EXPECT_EQ(exitCode, static_cast<DWORD>(ERROR_FAILED_SERVICE_CONTROLLER_CONNECT));
  EXPECT_FALSE(std::filesystem::exists(program.stateFile)) << "execute must not run outside the SCM";
}

}  // namespace
}  // namespace velmora::platform
