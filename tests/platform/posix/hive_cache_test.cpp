// SPDX-License-Identifier: Apache-2.0
// The hive is parsed once per version of its file: repeated reads do not read the file
// again, every kind of change to it is seen, and threads share the versions safely.
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/hive_store.h"
#include "platform/posix/registry.h"
#include "temp_system_root.h"

namespace velmora::platform::posix {
namespace {

constexpr RootKey kHklm = RootKey::LocalMachine;
constexpr std::string_view kKey = "SOFTWARE\\Cached";

class HiveCacheTest : public TempSystemRoot {
 protected:
  std::unique_ptr<RegistryKey> Open(RegAccess access = RegAccess::Read) {
    auto key = PosixRegistry().Open(kHklm, kKey, access, access == RegAccess::AllAccess);
    EXPECT_TRUE(key) << key.error().message;
    return key ? std::move(*key) : nullptr;
  }

  std::string ReadValue(std::string_view name) {
    auto key = Open();
    if (!key) return "(no key)";
    auto text = key->ReadString(name);
    if (!text) return "error: " + text.error().message;
    return text->value_or("(missing)");
  }
};

// Counts the opens and reads of the hive file since the last call (a count of at least
// one for each kind that happened: inotify merges a repeated event not yet taken).
class HiveFileWatch {
 public:
  explicit HiveFileWatch(const std::filesystem::path& hive)
      : name_(hive.filename().string()), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << std::strerror(errno);
    EXPECT_GE(::inotify_add_watch(fd_, hive.parent_path().c_str(), IN_OPEN | IN_ACCESS), 0) << std::strerror(errno);
  }
  ~HiveFileWatch() { ::close(fd_); }

  struct Counts {
    int opens = 0;
    int reads = 0;
  };
  Counts Take() {
    Counts counts;
    alignas(inotify_event) char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        if (event->len == 0 || std::string_view(event->name) != name_) continue;
        if (event->mask & IN_OPEN) ++counts.opens;
        if (event->mask & IN_ACCESS) ++counts.reads;
      }
    }
    return counts;
  }

 private:
  std::string name_;
  int fd_;
};

TEST_F(HiveCacheTest, ReadsTheFileOnlyWhenItChanged) {
  ASSERT_TRUE(Open(RegAccess::AllAccess)->WriteString("setting", "one"));
  HiveFileWatch watch(HiveFile(kHklm));
  EXPECT_EQ(ReadValue("setting"), "one");
  EXPECT_GT(watch.Take().reads, 0);  // the first look parses the version just written

  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(ReadValue("setting"), "one");
    const auto look = watch.Take();
    EXPECT_GT(look.opens, 0) << i;  // every look opens the file as it is now...
    EXPECT_EQ(look.reads, 0) << i;  // ...and reads none of it
  }

  ASSERT_TRUE(Open(RegAccess::AllAccess)->WriteString("setting", "two"));
  watch.Take();
  EXPECT_EQ(ReadValue("setting"), "two");
  EXPECT_GT(watch.Take().reads, 0);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(ReadValue("setting"), "two");
  EXPECT_EQ(watch.Take().reads, 0);
}

void WriteInPlace(const std::filesystem::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

void SetModified(const std::filesystem::path& file, const std::timespec& when) {
  const std::timespec times[2] = {{0, UTIME_OMIT}, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << std::strerror(errno);
}

std::timespec Modified(const std::filesystem::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mtim;
}

// Each way another program may change the file, including changes that keep all but one
// of the size, the modification time and the inode.
TEST_F(HiveCacheTest, SeesEveryVersionOfTheFile) {
  const std::string head = "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Cached]\n\"setting\"=\"";
  struct Case {
    const char* what;
    std::string next;  // the new value, read back after the change
    void (*change)(const std::filesystem::path& hive, const std::string& text, const std::timespec& before);
  };
  const Case cases[] = {
      {"replaced by a rename, same size and time", "bbbb",
       [](const std::filesystem::path& hive, const std::string& text, const std::timespec& before) {
         const std::filesystem::path staged = hive.string() + ".staged";
         WriteInPlace(staged, text);
         SetModified(staged, before);
         std::filesystem::rename(staged, hive);
       }},
      {"rewritten in place, same size, a nanosecond later", "cccc",
       [](const std::filesystem::path& hive, const std::string& text, const std::timespec& before) {
         WriteInPlace(hive, text);
         SetModified(hive, {before.tv_sec, (before.tv_nsec + 1) % 1'000'000'000});
       }},
      {"rewritten in place, same time, other size", "ddddd",
       [](const std::filesystem::path& hive, const std::string& text, const std::timespec& before) {
         WriteInPlace(hive, text);
         SetModified(hive, before);
       }},
  };
  const std::filesystem::path hive = HiveFile(kHklm);
  std::filesystem::create_directories(hive.parent_path());
  std::time_t start = 1'000'000'000;
  for (const Case& c : cases) {
    // Each case starts from a version of a time of its own, so that it can only be taken
    // for the previous case's last version by a fault.
    WriteInPlace(hive, head + "aaaa\"\n");
    SetModified(hive, {start++, 0});
    ASSERT_EQ(ReadValue("setting"), "aaaa") << c.what;
    c.change(hive, head + c.next + "\"\n", Modified(hive));
    EXPECT_EQ(ReadValue("setting"), c.next) << c.what;
  }
}

// Readers on several threads while this thread writes: each sees whole versions in order.
TEST_F(HiveCacheTest, ThreadsReadWholeVersionsWhileTheHiveIsRewritten) {
  constexpr std::uint32_t kWrites = 100;
  const auto payload = [](std::uint32_t round) { return std::string(10 + round % 50, 'a' + round % 26); };
  ASSERT_TRUE(Open(RegAccess::AllAccess)->WriteDword("round", 0));
  ASSERT_TRUE(Open(RegAccess::AllAccess)->WriteString("payload", payload(0)));

  std::atomic<int> failures{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t)
    readers.emplace_back([&] {
      std::uint32_t last = 0;
      while (last < kWrites && failures == 0) {
        auto key = PosixRegistry().Open(kHklm, kKey, RegAccess::Read, false);
        auto values = key ? (*key)->Values() : std::unexpected(key.error());
        if (!values || values->size() != 2) {
          ++failures;
          return;
        }
        const std::uint32_t round = (*values)[0].dword;
        if (round < last || (*values)[1].text != payload(round)) ++failures;
        last = round;
      }
    });
  for (std::uint32_t round = 1; round <= kWrites; ++round) {
    ASSERT_TRUE(ModifyHive(kHklm, [&](HiveKey& root) -> Status {
      HiveKey* key = FindKey(root, {"SOFTWARE", "Cached"});
      key->SetValue(DwordValue("round", round));
      key->SetValue(TextValue("payload", RegType::Sz, payload(round)));
      return {};
    }));
  }
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace velmora::platform::posix
