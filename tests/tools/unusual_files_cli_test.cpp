// SPDX-License-Identifier: Apache-2.0
// velmora end to end against files that are not what their names promise: a pipe, an
// endless device or a socket in the place of an object, a list, a seal, a task list or
// the key; files beyond what their kind may hold; a memory cap; keys that others could
// replace. Every run is the real binary, ended when it outlives a generous bound and held
// to an address-space cap, so that a reader that waits or reads without end fails the
// test instead of holding or filling the machine.
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli_work_fixture.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// CRC-32 of the five bytes "alpha".
constexpr const char* kCrcOfAlpha = "0xD0E0396A";

#ifdef __SANITIZE_ADDRESS__
// AddressSanitizer reserves far more address space than any cap leaves.
constexpr bool kMayCapMemory = false;
#else
constexpr bool kMayCapMemory = true;
#endif
// Room enough for any run here that reads with a bound, not for one that reads /dev/zero
// into memory.
constexpr std::uint64_t kDefaultCapKiB = std::uint64_t{4} << 20;

// What is put in a file's place.
enum class Stand { Pipe, EndlessDevice, Socket };

struct StandInfo {
  Stand stand;
  const char* what;  // as a refusal names it
};
constexpr StandInfo kStands[] = {{Stand::Pipe, "not a regular file (a pipe)"},
                                 {Stand::EndlessDevice, "not a regular file (a character device)"},
                                 {Stand::Socket, "not a regular file (a socket)"}};

void PutInPlace(const std::string& path, Stand stand) {
  fs::remove(path);
  switch (stand) {
    case Stand::Pipe: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
    case Stand::EndlessDevice: fs::create_symlink("/dev/zero", path); break;
    case Stand::Socket: {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof address.sun_path) << path;
      std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
      ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
      ::close(fd);
      break;
    }
  }
}

// A file of `size` zero bytes that takes no room on disk.
void PutSparseFile(const std::string& path, std::uint64_t size) {
  WriteBytes(path, "");
  fs::resize_file(path, size);
}

class UnusualFilesTest : public CliWorkTest {
 protected:
  UnusualFilesTest() : CliWorkTest("unusual files test key\n") {
    fs::create_directories(data_);
    fs::create_directories(tasks_);
    WriteBytes(data_ + "a.txt", "alpha");
  }

  // The real binary in the work directory, with `key` as its key file, held to `capKiB`
  // of address space and killed when it runs longer than a minute.
  RunResult Bounded(std::vector<std::string> args, const std::string& key,
                    std::uint64_t capKiB = kDefaultCapKiB) const {
    std::string env = "cd " + ShellQuote(work_) + " && ";
    // The stack size a thread is given follows the stack limit: 8 MiB, as on most systems.
    if (kMayCapMemory) env += "ulimit -s 8192 && ulimit -v " + std::to_string(capKiB) + " && ";
    env += "VELMORA_SYSTEM_ROOT=" + ShellQuote(dir_.File("system")) + " VELMORA_SEAL_KEY_FILE=" + ShellQuote(key) +
           " timeout -s KILL 60 ";
    return testing::Run(VELMORA_CLI_PATH, args, env);
  }
  RunResult Bounded(std::vector<std::string> args) const { return Bounded(std::move(args), key_); }

  // The least address space, in steps of 4 MiB, in which the program starts at all.
  std::optional<std::uint64_t> StartingCapKiB() const {
    for (std::uint64_t capKiB = 16 << 10; capKiB <= 512 << 10; capKiB += 4 << 10)
      if (Bounded({"--version"}, key_, capKiB).exitCode == 0) return capKiB;
    return std::nullopt;
  }

  std::string FileEntry(const std::string& name, const std::string& hash) const {
    return "<o check=\"1\" name=\"" + name + "\" path=\"" + data_ + "\" size=\"5\" hash=\"" + hash +
           "\" alg=\"2\" obj=\"0\"/>";
  }
  std::string SealedList(const std::string& name, const std::string& entries) const {
    const std::string path = dir_.File(name);
    WriteBytes(path, "<?xml version=\"1.0\"?>\n<objects>" + entries + "</objects>\n");
    const RunResult sealed = Bounded({"seal", path});
    EXPECT_EQ(sealed.exitCode, 0) << sealed.err;
    return path;
  }
  // A file whose seal file holds a seal, though not its own.
  std::string WithSomeSeal(const std::string& path) const {
    fs::copy_file(SealedList("sealed.xml", "") + ".hmac", path + ".hmac", fs::copy_options::overwrite_existing);
    return path;
  }
  std::string TaskList() const { return tasks_ + "vl_tm.xml"; }

  const std::string data_ = dir_.File("data") + "/";
  const std::string tasks_ = dir_.File("tasks") + "/";
};

std::vector<nlohmann::json> Records(const std::string& out) {
  std::vector<nlohmann::json> records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  return records;
}

// A listed object replaced by a pipe, a link to /dev/zero or a socket: opened without
// waiting and refused as unreadable, with the log lines of an unreadable object, and the
// run goes on to its end.
TEST_F(UnusualFilesTest, ObjectsThatAreNotRegularFilesAreUnreadableAndTheRunEnds) {
  std::string entries = FileEntry("a.txt", kCrcOfAlpha);
  std::vector<std::string> lines;
  for (const StandInfo& stand : kStands) {
    const std::string name = "odd" + std::to_string(static_cast<int>(stand.stand));
    PutInPlace(data_ + name, stand.stand);
    entries += FileEntry(name, kCrcOfAlpha);
    lines.push_back("Unable to read " + data_ + name);
    lines.push_back("Object checksum is not correct: " + data_ + name);
  }
  const std::string list = SealedList("list.xml", entries);

  const RunResult json = Bounded({"check-list", "--format", "json", list});
  EXPECT_EQ(json.exitCode, 1) << json.err;
  const auto records = Records(json.out);
  ASSERT_EQ(records.size(), 2 + std::size(kStands)) << json.out << json.err;
  EXPECT_EQ(records[0].at("status"), "matched");
  for (std::size_t i = 0; i < std::size(kStands); ++i) {
    SCOPED_TRACE(kStands[i].what);
    EXPECT_EQ(records[i + 1].at("status"), "unreadable");
    const std::string name = data_ + "odd" + std::to_string(static_cast<int>(kStands[i].stand));
    EXPECT_EQ(records[i + 1].at("reason"), name + ": " + kStands[i].what);
  }
  EXPECT_EQ(records.back().at("summary").at("unreadable"), std::size(kStands));

  const RunResult text = Bounded({"check-list", "--quiet", list});
  EXPECT_EQ(text.exitCode, 1) << text.err;
  std::string logged;
  for (const std::string& line : lines) logged += "]: " + line + "\r\n";
  std::string printed;
  for (std::size_t at = 0; (at = text.out.find("]: ", at)) != std::string::npos; at = text.out.find('\n', at))
    printed += text.out.substr(at, text.out.find('\n', at) + 1 - at);
  EXPECT_EQ(printed, logged);
}

// The same in the place of the list, its seal, the key or the task list: that file's
// error, through the messages and exit codes it has when it cannot be read.
TEST_F(UnusualFilesTest, ListsSealsKeysAndTaskListsThatAreNotRegularFilesAreThatFilesError) {
  enum class Target { List, Seal, Key, TaskList };
  struct Case {
    Target target;
    std::vector<std::string> command;  // "{list}" stands for the list
    int exitCode;
    const char* prefix;  // what the error says before the file's name
  };
  const Case cases[] = {
      {Target::List, {"check-list", "{list}"}, 3, "velmora check-list: no object checked: "},
      {Target::List, {"verify-seal", "{list}"}, 2, "velmora verify-seal: "},
      {Target::Seal, {"check-list", "{list}"}, 2, "velmora check-list: no object checked: "},
      {Target::Seal, {"verify-seal", "{list}"}, 1, "velmora verify-seal: "},
      {Target::Key, {"check-list", "{list}"}, 64, "velmora check-list: cannot read seal key: "},
      {Target::Key, {"task", "add", "--name", "T", "--list", "/l.xml"}, 64, "velmora task: cannot read seal key: "},
      {Target::TaskList, {"task", "add", "--name", "T", "--list", "/l.xml"}, 1, "velmora task: "},
      {Target::TaskList, {"task", "list"}, 1, "velmora task: "},
  };
  // The task list and the key belong to this test's runs alone.
  const std::string key = dir_.File("own.key");
  for (const Case& c : cases) {
    for (const StandInfo& stand : kStands) {
      if (stand.stand == Stand::Socket && c.target != Target::List) continue;  // one socket case is enough
      SCOPED_TRACE(std::string(c.command[0]) + " " + stand.what + " as target " + std::to_string(static_cast<int>(c.target)));
      // What the last case put in place goes first: writing to a pipe would wait.
      for (const std::string& file : {key, dir_.File("list.xml"), dir_.File("list.xml.hmac"), TaskList(), TaskList() + ".hmac"})
        fs::remove(file);
      fs::copy_file(key_, key);
      const std::string list = SealedList("list.xml", FileEntry("a.txt", kCrcOfAlpha));
      ASSERT_EQ(Bounded({"task", "add", "--dir", tasks_, "--name", "A", "--list", list}, key).exitCode, 0);
      const std::string target = c.target == Target::List ? list
                                 : c.target == Target::Seal ? list + ".hmac"
                                 : c.target == Target::Key  ? key
                                                            : TaskList();
      PutInPlace(target, stand.stand);
      std::vector<std::string> command;
      for (const std::string& word : c.command) command.push_back(word == "{list}" ? list : word);
      if (command[0] == "task") command.insert(command.begin() + 2, {"--dir", tasks_});
      const RunResult run = Bounded(command, key);
      EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
      EXPECT_NE(run.err.find(c.prefix), std::string::npos) << run.err;
      EXPECT_NE(run.err.find(target + ": " + stand.what), std::string::npos) << run.err;
    }
  }
}

// Files beyond what their kind may hold are refused from their size alone, unread: a
// list over 4 GiB, a task list over 16 MiB, a key over 64 KiB; a key of exactly 64 KiB
// is used.
TEST_F(UnusualFilesTest, FilesBeyondTheirLimitAreRefusedUnread) {
  const std::string list = WithSomeSeal(dir_.File("huge.xml"));
  PutSparseFile(list, (std::uint64_t{4} << 30) + 1);
  for (const auto& [command, exitCode] :
       {std::pair<std::string, int>{"check-list", 3}, std::pair<std::string, int>{"verify-seal", 2}}) {
    const RunResult run = Bounded({command, list});
    EXPECT_EQ(run.exitCode, exitCode) << run.err;
    EXPECT_NE(run.err.find("cannot read " + list + ": larger than the 4 GiB such a file may hold"), std::string::npos)
        << run.err;
  }

  WithSomeSeal(TaskList());
  PutSparseFile(TaskList(), (std::uint64_t{16} << 20) + 1);
  const RunResult tasks = Bounded({"task", "list", "--dir", tasks_});
  EXPECT_EQ(tasks.exitCode, 1) << tasks.err;
  EXPECT_NE(tasks.err.find("cannot read " + TaskList() + ": larger than the 16 MiB such a file may hold"),
            std::string::npos)
      << tasks.err;

  const std::string key = dir_.File("long.key");
  for (const std::uint64_t size : {std::uint64_t{64} << 10, (std::uint64_t{64} << 10) + 1}) {
    WriteBytes(key, std::string(size, 'k'));
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    const RunResult sealed = Bounded({"seal", data_ + "a.txt"}, key);
    if (size == std::uint64_t{64} << 10) {
      EXPECT_EQ(sealed.exitCode, 0) << sealed.err;
      continue;
    }
    EXPECT_EQ(sealed.exitCode, 64) << sealed.err;
    EXPECT_NE(sealed.err.find("cannot read " + key + ": larger than the 64 KiB such a file may hold"),
              std::string::npos)
        << sealed.err;
  }
}

// Under a cap on address space that leaves the program a few MiB beyond what it needs to
// start, the list, the file to verify and the task list cannot be held: each command
// ends with its error for that file, saying so, instead of aborting.
TEST_F(UnusualFilesTest, UnderAMemoryCapTheCommandsSayTheyRanOutOfMemory) {
  if (!kMayCapMemory) GTEST_SKIP() << "AddressSanitizer takes more address space than the cap leaves";
  const std::optional<std::uint64_t> startsWith = StartingCapKiB();
  ASSERT_TRUE(startsWith) << "velmora does not start in 512 MiB";
  const std::uint64_t capKiB = *startsWith + (8 << 10);

  const std::string list = WithSomeSeal(dir_.File("large.xml"));
  PutSparseFile(list, std::uint64_t{1} << 30);
  WithSomeSeal(TaskList());
  PutSparseFile(TaskList(), std::uint64_t{16} << 20);
  const struct {
    std::vector<std::string> command;
    int exitCode;
    std::string file;
  } cases[] = {
      {{"check-list", list}, 3, list},
      {{"verify-seal", list}, 2, list},
      {{"task", "add", "--dir", tasks_, "--name", "T", "--list", list}, 1, TaskList()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command[0]);
    const RunResult run = Bounded(c.command, key_, capKiB);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE(run.err.find("cannot read " + c.file + ": not enough memory to hold its "), std::string::npos)
        << run.err;
  }
}

// A run that cannot start the threads it was asked for (each wants its stack, which the
// cap leaves no room for) ends saying so, with the exit code of a run that ran out of
// memory or threads, instead of aborting.
TEST_F(UnusualFilesTest, ARunThatCannotStartItsThreadsSaysSo) {
  if (!kMayCapMemory) GTEST_SKIP() << "AddressSanitizer takes more address space than the cap leaves";
  const std::optional<std::uint64_t> startsWith = StartingCapKiB();
  ASSERT_TRUE(startsWith) << "velmora does not start in 512 MiB";
  std::string entries;
  for (int i = 0; i < 32; ++i) entries += FileEntry("a.txt", kCrcOfAlpha);
  const std::string list = SealedList("list.xml", entries);
  // Sixteen threads of 8 MiB stacks in 32 MiB beyond what the program needs to start.
  const RunResult run = Bounded({"check-list", "-j", "16", list}, key_, *startsWith + (32 << 10));
  EXPECT_EQ(run.exitCode, 71) << run.err;
  EXPECT_NE(run.err.find("velmora check-list: not enough memory or threads to go on ("), std::string::npos) << run.err;
}

// A key that others could replace is refused, so that a list sealed with a key someone
// planted never verifies: the directory of the key (or one above it) writable by others,
// unless sticky; as root, a key, directory or link of another user.
TEST_F(UnusualFilesTest, AKeyOthersCouldReplaceIsRefused) {
  const std::string keys = dir_.File("keys");
  fs::create_directories(keys);
  const std::string key = keys + "/vl_seal.key";
  fs::copy_file(key_, key);
  // Someone's empty list, sealed with the key they planted.
  const std::string list = SealedList("empty.xml", "");
  const auto checkList = [&] { return Bounded({"check-list", "--key-file", key, list}); };
  const auto refused = [&](const std::string& what) {
    const RunResult run = checkList();
    EXPECT_EQ(run.exitCode, 64) << run.err;
    EXPECT_NE(run.err.find("velmora check-list: seal key refused: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(what), std::string::npos) << run.err;
  };
  for (const fs::perms loose : {fs::perms::others_write, fs::perms::group_write}) {
    fs::permissions(keys, fs::perms::owner_all | loose);
    refused("the directory " + keys + " may be written by group or others");
    refused("restrict it with: chmod go-w " + keys);
  }
  // In a sticky directory others may add names but not replace those of others.
  fs::permissions(keys, fs::perms::all | fs::perms::sticky_bit);
  EXPECT_EQ(checkList().exitCode, 0);
  fs::permissions(keys, fs::perms::owner_all);
  EXPECT_EQ(checkList().exitCode, 0);

  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "the cases of another user's files need root and nobody";
  ASSERT_EQ(::chown(key.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  refused(key + " belongs to user " + std::to_string(nobody->pw_uid));
  refused("hand it over with: chown 0 " + key);
  ASSERT_EQ(::chown(key.c_str(), 0, 0), 0);
  ASSERT_EQ(::chown(keys.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  refused(keys + " belongs to user " + std::to_string(nobody->pw_uid));
  ASSERT_EQ(::chown(keys.c_str(), 0, 0), 0);
  const std::string link = dir_.File("link.key");
  fs::create_symlink(key, link);
  ASSERT_EQ(::lchown(link.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const RunResult throughLink = Bounded({"check-list", "--key-file", link, list});
  EXPECT_EQ(throughLink.exitCode, 64) << throughLink.err;
  EXPECT_NE(throughLink.err.find(link + " is a link of user " + std::to_string(nobody->pw_uid)), std::string::npos)
      << throughLink.err;
}

}  // namespace
}  // namespace velmora::testing
