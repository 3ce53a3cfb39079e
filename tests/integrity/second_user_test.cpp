// SPDX-License-Identifier: Apache-2.0
// A second, unprivileged user against the root programs: the working directory (where the
// service's registry snapshot ~registry.tmp is made; check-list saves keys in a private
// directory and must never be fooled there either) and the log directory are writable by
// `nobody`, who plants links and forged files there as fast as it can. A root-only
// file must never be written through such a link, and a forged snapshot must never stand
// for a changed key. Needs root, to run the programs as root and the racer as nobody.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "checksum/hash_manager.h"
#include "platform/posix/hive.h"
#include "sandbox.h"
#include "lists/object_list.h"
#include "shared/config.h"
#include "shared/task_list.h"
#include "support/wait.h"
#include "tick_watcher.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSetpriv = "/usr/bin/setpriv";
constexpr std::string_view kProbeKey = "HKLM\\SOFTWARE\\Probe";
constexpr std::string_view kProbeKeyName = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Probe";
// The part of a saved key that differs from save to save; a snapshot has it zeroed.
constexpr std::size_t kSavedKeyHeader = 512;

class SecondUser : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root: the programs run as root, the racer as nobody";
    if (!fs::exists(kSetpriv) || ::getpwnam("nobody") == nullptr)
      GTEST_SKIP() << "needs " << kSetpriv << " and the user nobody to switch to";
    fs::permissions(sandbox_.Dir(), fs::perms(0755));
    // Others may write here: the working directory of the root programs.
    fs::permissions(sandbox_.Work(), fs::perms(0777));
    fs::create_directories(Lists());
    std::random_device random;
    for (int i = 0; i < 1024; ++i) secret_ += static_cast<char>(random());
    WriteBytes(Secret(), secret_);
    ::chmod(Secret().c_str(), 0600);
  }

  void TearDown() override {
    if (racer_ > 0) {
      ::kill(racer_, SIGKILL);
      WaitChild(racer_);
    }
  }

  std::string Secret() const { return (sandbox_.Dir() / "secret").string(); }
  fs::path Lists() const { return sandbox_.Dir() / "lists"; }
  std::string ProbeList() const { return (Lists() / "probe.xml").string(); }
  std::string Snapshot() const { return (sandbox_.Work() / "~registry.tmp").string(); }

  // The probe key and a sealed list that holds its checksum.
  void ListProbeKey() {
    sandbox_.MustRunVelmora({"reg", "add", std::string(kProbeKey), "/v", "setting", "/d", "original"});
    sandbox_.MustRunVelmora({"make-list", "-a", "sha256", "-o", ProbeList(), std::string(kProbeKey)});
  }

  // Starts the racer as nobody and waits until its first file is in place at `target`.
  void StartRacerAsNobody(const char* mode, const std::string& target, const std::string& source) {
    racer_ = StartChild(sandbox_.Command(kSetpriv, {"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                    VELMORA_RACER_PATH, mode, target, source}));
    ASSERT_GT(racer_, 0);
    std::error_code error;
    ASSERT_TRUE(WaitUntil([&] { return fs::symlink_status(target, error).type() != fs::file_type::not_found; },
                          std::chrono::seconds(10)))
        << "the racer running as nobody never put anything at " << target;
  }

  // The service set up to check the probe list at its start, logging to `logs`.
  void ServeProbeList(const fs::path& logs) {
    fs::create_directories(logs);
    const fs::path tasks = sandbox_.Dir() / "tasks";
    fs::create_directories(tasks);
    sandbox_.MustRunVelmora({"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "log_dir", "/d", (logs / "").string()});
    sandbox_.MustRunVelmora(
        {"reg", "add", "HKLM\\SOFTWARE\\Velmora", "/v", "task_manager_file_dir", "/d", (tasks / "").string()});
    ListProbeKey();
    WriteGenuinePair((tasks / kTaskListFileName).string(),
                     SerializeTaskList({{true, {"Probe", ProbeList(), 0, 0, 0}}}), sandbox_.Key());
  }

  ChildExit CheckList() const { return RunChild(sandbox_.Velmora({"check-list", ProbeList()})); }

  // One run of the service as root: started in the working directory, its check of the
  // probe list done, stopped. Gives what it logged; empty when the check never ended.
  std::string ServiceRun(const fs::path& logs) const {
    const std::string log = (logs / "vl_service.log").string();
    std::error_code error;
    const std::size_t before = fs::exists(log, error) ? ReadBytes(log).size() : 0;
    const pid_t service = StartChild(sandbox_.Command(VELMORA_SERVICE_PATH, {}));
    EXPECT_GT(service, 0);
    const bool done = WaitUntil(
        [&] { return fs::exists(log, error) && ReadBytes(log).find("Completion of the task Probe", before) != std::string::npos; },
        std::chrono::seconds(20));
    EXPECT_TRUE(StopChild(service, std::chrono::seconds(10))) << "the service did not stop within 10 s of SIGTERM";
    return done ? ReadBytes(log).substr(before) : std::string();
  }

  Sandbox sandbox_;
  std::string secret_;
  pid_t racer_ = -1;
};

// The same attacks on each program that checks keys as root.
enum class Checker { CheckList, Service };

class SecondUserCheck : public SecondUser, public ::testing::WithParamInterface<Checker> {
 protected:
  void SetUp() override {
    SecondUser::SetUp();
    if (!IsSkipped()) ServeProbeList(logs_);
  }
  // check-list is quick; each service run waits for its first tick.
  int Runs() const { return GetParam() == Checker::CheckList ? 100 : 10; }
  const char* Name() const { return GetParam() == Checker::CheckList ? "check-list" : "service"; }
  // What one check of the probe list printed or logged.
  std::string Check() const { return GetParam() == Checker::CheckList ? CheckList().output : ServiceRun(logs_); }

  const fs::path logs_ = sandbox_.Dir() / "logs";
};

TEST_P(SecondUserCheck, SnapshotLinkIsNeverFollowed) {
  StartRacerAsNobody("link-on-change", Snapshot(), Secret());
  int reported = 0;
  for (int run = 0; run < Runs(); ++run) reported += Check().find("~registry.tmp") != std::string::npos;
  ::kill(racer_, SIGKILL);
  WaitChild(racer_);
  racer_ = -1;

  const std::string after = ReadBytes(Secret());
  std::size_t zeroed = 0;
  for (std::size_t i = 0; i < after.size() && i < kSavedKeyHeader; ++i) zeroed += after[i] == '\0';
  EXPECT_TRUE(after == secret_) << Runs() << " " << Name() << " runs as root, with nobody linking "
                                << Snapshot() << " to the root-only " << Secret()
                                << ": the file was written through the link (" << after.size()
                                << " bytes now, " << zeroed << " of the first 512 zero)";
  RecordProperty("runs_that_logged_the_snapshot_name", reported);
}

TEST_P(SecondUserCheck, ForgedSnapshotNeverHidesAChangedKey) {
  // The forged snapshot: the key as it was listed, exactly as a blanked save holds it.
  const std::string hiveFile = (sandbox_.Registry() / "HKEY_LOCAL_MACHINE.reg").string();
  auto hive = platform::posix::ParseHive(ReadBytes(hiveFile), "HKEY_LOCAL_MACHINE", hiveFile);
  ASSERT_TRUE(hive) << hive.error().message;
  const platform::posix::HiveKey* key = platform::posix::FindKey(*hive, {"SOFTWARE", "Probe"});
  ASSERT_NE(key, nullptr);
  const std::string forgedFile = (sandbox_.Work() / "forged.snapshot").string();
  WriteBytes(forgedFile, std::string(kSavedKeyHeader, '\0') + platform::posix::SerializeKey(*key, kProbeKeyName));
  {
    std::vector<vtvitem> items;
    ASSERT_TRUE(ReadObjectItems(ReadBytes(ProbeList()), items));
    ASSERT_EQ(items.size(), 1u);
    CHashManager hasher;
    hasher.SetAllAlgorithms(false);
    hasher.SetAlgorithm(items[0].alg, true);
    std::string forgedHash;
    ASSERT_EQ(hasher.HashFile(forgedFile, forgedHash), 0);
    ASSERT_EQ(forgedHash, items[0].hash) << "the forged snapshot does not give the listed checksum; "
                                            "has the saved key's format changed?";
  }
  sandbox_.MustRunVelmora({"reg", "add", std::string(kProbeKey), "/v", "setting", "/d", "changed", "/f"});

  StartRacerAsNobody("file-on-change", Snapshot(), forgedFile);
  Findings findings;
  const std::string mismatch = "Object checksum is not correct: " + std::string(kProbeKeyName);
  for (int run = 0; run < Runs(); ++run) {
    const std::string logged = Check();
    if (logged.find(mismatch) == std::string::npos)
      findings.Add("the changed key passed its check", "run " + std::to_string(run) + ": " + logged);
  }
  EXPECT_TRUE(findings.Empty()) << Name() << " as root, with nobody renaming a forged snapshot over "
                                << Snapshot() << ":\n" << findings.Report(Runs());
}

INSTANTIATE_TEST_SUITE_P(Programs, SecondUserCheck, ::testing::Values(Checker::CheckList, Checker::Service),
                         [](const auto& info) { return info.param == Checker::CheckList ? "CheckList" : "Service"; });

TEST_F(SecondUser, LogLinkIsNeverFollowed) {
  const fs::path logs = sandbox_.Work() / "logs";
  // A task at service start, so the first tick writes to the log.
  ServeProbeList(logs);
  fs::permissions(logs, fs::perms(0777));
  StartRacerAsNobody("link-on-change", (logs / "vl_service.log").string(), Secret());

  TickWatcher watcher(sandbox_.Registry());
  const pid_t service = StartChild(sandbox_.Command(VELMORA_SERVICE_PATH, {}));
  ASSERT_GT(service, 0);
  // The burst of registry reads at start, then the first tick.
  const bool ticked = watcher.WaitForTicks(2, std::chrono::seconds(20));
  const bool stopped = StopChild(service, std::chrono::seconds(10));
  EXPECT_TRUE(ticked) << "the service never ticked";
  EXPECT_TRUE(stopped) << "the service did not stop within 10 s of SIGTERM";
  EXPECT_TRUE(ReadBytes(Secret()) == secret_)
      << "the root service, with nobody linking " << (logs / "vl_service.log") << " to the root-only "
      << Secret() << ", wrote its log lines into that file";
}

}  // namespace
}  // namespace velmora::testing
