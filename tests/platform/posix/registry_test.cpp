// SPDX-License-Identifier: Apache-2.0
// The emulated registry on real hive files in a temporary system root.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "platform/posix/registry.h"
#include "platform/posix/hive_store.h"
#include "temp_system_root.h"

namespace velmora::platform::posix {
namespace {

using RegistryTest = TempSystemRoot;

constexpr RootKey kHklm = RootKey::LocalMachine;

// A failed open is recorded as a non-fatal failure and comes back as null, so the test goes on.
// Tests that keep the handle check it with ASSERT_TRUE before using it; chained calls such as
// OpenOrDie(...)->WriteDword dereference it directly and need the open to succeed.
std::unique_ptr<RegistryKey> OpenOrDie(std::string_view subKey, RegAccess access, bool create) {
  auto key = PosixRegistry().Open(kHklm, subKey, access, create);
  EXPECT_TRUE(key.has_value()) << (key ? "" : key.error().message);
  return key ? std::move(*key) : nullptr;
}

TEST_F(RegistryTest, WritesAndReadsEachTypeThroughTheHiveFile) {
  auto key = OpenOrDie("SOFTWARE\\Velmora", RegAccess::AllAccess, true);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("log_dir", "/var/log/velmora/"));
  ASSERT_TRUE(key->WriteString("task_manager_file_dir", "%ProgramData%\\Velmora\\", RegType::ExpandSz));
  ASSERT_TRUE(key->WriteDword("count", 10));

  // The handle is still open here and nothing flushes or closes it, so each write must have
  // reached the file by the time its call returned.
  const std::string hive = ReadBytes(HiveFile(kHklm));
  EXPECT_TRUE(hive.starts_with("REGEDIT4\n")) << hive;
  // Searching for the block as one piece also pins the order of the values, which is the order
  // they were first written in. The ExpandSz text is 22 characters, 23 bytes with its zero byte:
  // 16 stand on the first line, which ends in a comma and a backslash, and 7 on the indented line
  // after it.
  EXPECT_NE(hive.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmora]\n"
                      "\"log_dir\"=\"/var/log/velmora/\"\n"
                      // REGEDIT4 string data: the 8-bit bytes and one zero byte.
                      "\"task_manager_file_dir\"=hex(2):25,50,72,6f,67,72,61,6d,44,61,74,61,25,5c,56,65,\\\n"
                      "  6c,6d,6f,72,61,5c,00\n"
                      "\"count\"=dword:0000000a\n"),
            std::string::npos)
      << hive;

  // A second handle, spelled in another case, reads what the first one wrote.
  auto reader = OpenOrDie("software\\VELMORA", RegAccess::Read, false);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->ReadString("LOG_DIR").value(), "/var/log/velmora/");
  EXPECT_EQ(reader->ReadString("task_manager_file_dir").value(), "%ProgramData%\\Velmora\\");
  EXPECT_EQ(reader->ReadDword("count").value(), 10u);
  // A missing value is a success holding nullopt, while a value of another type is an error.
  // Callers can therefore fall back to a default without hiding a wrong type.
  EXPECT_EQ(reader->ReadString("absent").value(), std::nullopt);
  EXPECT_EQ(reader->ReadDword("absent").value(), std::nullopt);
  EXPECT_EQ(reader->ReadString("count").error().code, errc::kDatatypeMismatch);
  EXPECT_EQ(reader->ReadDword("log_dir").error().code, errc::kDatatypeMismatch);

  const auto values = reader->Values().value();
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[1].name, "task_manager_file_dir");
  EXPECT_EQ(values[1].type, RegType::ExpandSz);
  // Only the direct children are listed, in the spelling they were created with.
  EXPECT_EQ(OpenOrDie("Software", RegAccess::Read, false)->SubKeys().value(),
            std::vector<std::string>{"Velmora"});

  // Rewriting keeps the value's place and first spelling; the existing handle sees it.
  ASSERT_TRUE(OpenOrDie("SOFTWARE\\Velmora", RegAccess::AllAccess, false)->WriteDword("COUNT", 11));
  // The reader was opened before this write, so a handle must look at the current hive on each
  // read and not keep the values it saw when opened.
  EXPECT_EQ(reader->ReadDword("count").value(), 11u);
  EXPECT_EQ(reader->Values().value()[2].name, "count");
  ASSERT_TRUE(key->DeleteValue("log_dir"));
  EXPECT_EQ(reader->ReadString("log_dir").value(), std::nullopt);
  // Deleting an absent value is an error, unlike reading one, which gives nullopt.
  EXPECT_EQ(key->DeleteValue("log_dir").error().code, errc::kFileNotFound);
}

TEST_F(RegistryTest, MissingHivesAndKeysAreNotFound) {
  PosixRegistry registry;
  EXPECT_EQ(registry.Open(kHklm, "SOFTWARE", RegAccess::Read, false).error().code, errc::kFileNotFound);
  // Full access alone does not create a key; that takes the last argument.
  EXPECT_EQ(registry.Open(kHklm, "SOFTWARE", RegAccess::AllAccess, false).error().code,
            errc::kFileNotFound);
  EXPECT_FALSE(std::filesystem::exists(HiveFile(kHklm)));  // a failed open creates nothing
  // One call makes the hive file, SOFTWARE and A, since nothing exists before it.
  ASSERT_TRUE(registry.Open(kHklm, "SOFTWARE\\A", RegAccess::AllAccess, true));
  EXPECT_EQ(registry.Open(kHklm, "SOFTWARE\\B", RegAccess::Read, false).error().code, errc::kFileNotFound);
  // Each root has a hive file of its own, so a key made under LocalMachine does not show under
  // CurrentUser.
  EXPECT_EQ(registry.Open(RootKey::CurrentUser, "SOFTWARE\\A", RegAccess::Read, false).error().code,
            errc::kFileNotFound);
  // An empty name at the front or in the middle of a path is a malformed path, with a code
  // different from that of a missing key. One trailing backslash is accepted, as the last check
  // shows.
  EXPECT_EQ(registry.Open(kHklm, "\\SOFTWARE", RegAccess::Read, false).error().code, 161u);
  EXPECT_EQ(registry.Open(kHklm, "SOFTWARE\\\\A", RegAccess::Read, false).error().code, 161u);
  EXPECT_TRUE(registry.Open(kHklm, "SOFTWARE\\A\\", RegAccess::Read, false));
}

// Permission bits are checked as such, so the refusals hold for root as well.
TEST_F(RegistryTest, ReadOnlyHiveRefusesFullAccessAndUnreadableHiveRefusesReading) {
  auto key = OpenOrDie("SOFTWARE\\Velmora", RegAccess::AllAccess, true);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->WriteString("log_dir", "/tmp/"));
  auto readOnly = OpenOrDie("SOFTWARE\\Velmora", RegAccess::Read, false);
  // The file is still writable at this point, so these three refusals come from the access the
  // handle was opened with. Those after the chmod come from the file's mode.
  EXPECT_EQ(readOnly->WriteString("log_dir", "/x/").error().code, errc::kAccessDenied);
  EXPECT_EQ(readOnly->WriteDword("n", 1).error().code, errc::kAccessDenied);
  EXPECT_EQ(readOnly->DeleteValue("log_dir").error().code, errc::kAccessDenied);

  ASSERT_EQ(::chmod(HiveFile(kHklm).c_str(), 0444), 0);
  PosixRegistry registry;
  EXPECT_EQ(registry.Open(kHklm, "SOFTWARE\\Velmora", RegAccess::AllAccess, false).error().code,
            errc::kAccessDenied);
  // Read access is asked for, but creating the missing key would have to write the hive, so a
  // read-only file refuses it.
  EXPECT_EQ(registry.Open(kHklm, "SOFTWARE\\New", RegAccess::Read, true).error().code, errc::kAccessDenied);
  // This handle got full access while the file was writable. The mode has to be checked again at
  // each write, not just at the open.
  EXPECT_EQ(key->WriteString("log_dir", "/x/").error().code, errc::kAccessDenied);
  EXPECT_EQ(registry.DeleteKey(kHklm, "SOFTWARE\\Velmora").error().code, errc::kAccessDenied);
  // The old text shows both that reading needs no write permission and that none of the refused
  // calls changed the value.
  EXPECT_EQ(readOnly->ReadString("log_dir").value(), "/tmp/");

  ASSERT_EQ(::chmod(HiveFile(kHklm).c_str(), 0000), 0);
  EXPECT_EQ(registry.Open(kHklm, "SOFTWARE\\Velmora", RegAccess::Read, false).error().code,
            errc::kAccessDenied);
}

TEST_F(RegistryTest, DeleteKeyRemovesItsSubtreeOnly) {
  PosixRegistry registry;
  for (const char* path : {"SOFTWARE\\Test\\A\\Deep", "SOFTWARE\\Test\\B", "SOFTWARE\\Other"})
    ASSERT_TRUE(OpenOrDie(path, RegAccess::AllAccess, true)->WriteDword("v", 1));
  // Opened before the deletion on purpose: the checks on it below need a handle that outlives its
  // key.
  auto deep = OpenOrDie("SOFTWARE\\Test\\A\\Deep", RegAccess::AllAccess, false);

  ASSERT_TRUE(registry.DeleteKey(kHklm, "software\\test"));
  EXPECT_EQ(registry.Open(kHklm, "SOFTWARE\\Test", RegAccess::Read, false).error().code, errc::kFileNotFound);
  EXPECT_EQ(registry.Open(kHklm, "SOFTWARE\\Test\\B", RegAccess::Read, false).error().code,
            errc::kFileNotFound);
  EXPECT_EQ(OpenOrDie("SOFTWARE\\Other", RegAccess::Read, false)->ReadDword("v").value(), 1u);
  // A handle of a deleted key fails as a Windows handle does.
  EXPECT_EQ(deep->ReadDword("v").error().code, 1018u);
  // The write must fail and not bring the deleted key back; the DeleteKey after it would otherwise
  // succeed.
  EXPECT_EQ(deep->WriteDword("v", 2).error().code, 1018u);
  EXPECT_EQ(registry.DeleteKey(kHklm, "SOFTWARE\\Test").error().code, errc::kFileNotFound);
  // No hive file exists for this root, and that gives the same error as a missing key in an
  // existing hive.
  EXPECT_EQ(registry.DeleteKey(RootKey::Users, "X").error().code, errc::kFileNotFound);
}

TEST_F(RegistryTest, TextsSurviveTheFileRoundTrip) {
  // Two spellings here matter. The zero byte case passes its length, 3, because a string built
  // from the bare literal would end at the zero. The non-ASCII literal is split before the "e"
  // because a hex escape takes every hex digit that follows, and \x9Fe would be read as one
  // escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"backslash", "C:\\Program Files\\"},
      {"quote \"and\" \\slash", "say \"hi\" \\\" end\\"},
      {"line breaks", "one\r\ntwo\nthree\r"},
      {"zero byte", std::string("a\0b", 3)},
      {"non-ASCII", "Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"not UTF-8", "\xFF\xFE\x80 Latin-1 \xE9"},
      {"", "the default value"},
      {"empty", ""},
      {"semicolon", ";not a comment"},
      {"brackets", "[HKEY_LOCAL_MACHINE\\Fake]"},
  };
  auto key = OpenOrDie("SOFTWARE\\Texts", RegAccess::AllAccess, true);
  ASSERT_TRUE(key);
  for (const auto& [name, text] : cases) {
    ASSERT_TRUE(key->WriteString(name, text));
    // The suffix gives the second copy a name of its own, so each text is stored once as Sz and
    // once as ExpandSz. The empty name becomes " expand", an ordinary named value beside the
    // default one.
    ASSERT_TRUE(key->WriteString(name + " expand", text, RegType::ExpandSz));
  }
  auto reader = OpenOrDie("SOFTWARE\\Texts", RegAccess::Read, false);
  for (const auto& [name, text] : cases) {
    EXPECT_EQ(reader->ReadString(name).value(), text) << name;
    EXPECT_EQ(reader->ReadString(name + " expand").value(), text) << name;
  }
  // Ten cases stored twice give 20 values; fewer would mean that two names had been taken for the
  // same one.
  EXPECT_EQ(reader->Values().value().size(), 2 * cases.size());
  EXPECT_EQ(reader->SubKeys().value(), std::vector<std::string>{});
  const std::string hive = ReadBytes(HiveFile(kHklm));
  EXPECT_NE(hive.find("\"backslash\"=\"C:\\\\Program Files\\\\\"\n"), std::string::npos) << hive;
  EXPECT_NE(hive.find("@=\"the default value\"\n"), std::string::npos) << hive;
  // A carriage return or line feed cannot stand inside a quoted string of a line-based file, so
  // such text is written as hex bytes even though its type is Sz.
  EXPECT_NE(hive.find("\"line breaks\"=hex(1):"), std::string::npos) << hive;

  // Names that a line-based file cannot hold are refused, and the hive stays readable.
  EXPECT_EQ(key->WriteDword("two\nlines", 1).error().code, errc::kInvalidParameter);
  EXPECT_EQ(PosixRegistry().Open(kHklm, "SOFTWARE\\bad\nname", RegAccess::AllAccess, true).error().code,
            errc::kInvalidParameter);
  // The count is unchanged, so the refused name left no value behind and the hive still parses.
  EXPECT_EQ(reader->Values().value().size(), 2 * cases.size());
}

TEST_F(RegistryTest, ReadsHandEditedHivesAndRejectsMalformedOnes) {
  // Nothing has been written through the registry in this test, so the directory has to be made
  // before the stream can create the file.
  std::filesystem::create_directories(root_ / "registry");
  // The text differs from what the registry writes itself: CRLF line ends, a comment, the root
  // name in lower case, a hex value continued on an indented line and upper-case dword digits. The
  // stream is a temporary, so the file is complete and closed when the statement ends.
  std::ofstream(HiveFile(RootKey::CurrentUser), std::ios::binary)
      << "REGEDIT4\r\n\r\n; edited by hand\r\n[hkey_current_user\\Software\\Edited]\r\n"
         "\"name\"=\"value\"\r\n\"hex\"=hex(2):41,\\\r\n    42,00\r\n\"raw\"=hex(1):43,0d,0a,44\r\n"
         "\"n\"=dword:FFFFFFFF\r\n";
  auto key = PosixRegistry().Open(RootKey::CurrentUser, "SOFTWARE\\EDITED", RegAccess::Read, false);
  ASSERT_TRUE(key) << key.error().message;
  EXPECT_EQ((*key)->ReadString("name").value(), "value");
  // The bytes 41 and 42,00 are joined across the continued line, and the closing zero byte is not
  // part of the text.
  EXPECT_EQ((*key)->ReadString("hex").value(), "AB");
  EXPECT_EQ((*key)->ReadString("raw").value(), "C\r\nD");  // data without its zero byte
  EXPECT_EQ((*key)->ReadDword("n").value(), 0xFFFFFFFFu);

  const std::vector<std::pair<std::string, std::string>> malformed = {
      {"no header", "[HKEY_USERS\\A]\n"},
      {"value before key", "REGEDIT4\n\"a\"=\"b\"\n"},
      {"other hive", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\A]\n"},
      {"short dword", "REGEDIT4\n[HKEY_USERS\\A]\n\"n\"=dword:1\n"},
      {"open quote", "REGEDIT4\n[HKEY_USERS\\A]\n\"n\"=\"abc\n"},
      {"unknown type", "REGEDIT4\n[HKEY_USERS\\A]\n\"n\"=hex(7):41,00,00,00\n"},
      {"bad hex byte", "REGEDIT4\n[HKEY_USERS\\A]\n\"n\"=hex(2):41,4g,00\n"},
      {"bad escape", "REGEDIT4\n[HKEY_USERS\\A]\n\"n\"=\"a\\nb\"\n"},
  };
  for (const auto& [what, text] : malformed) {
    // Each case replaces the whole file, so an error can only come from the text of that case.
    std::ofstream(HiveFile(RootKey::Users), std::ios::binary | std::ios::trunc) << text;
    auto opened = PosixRegistry().Open(RootKey::Users, "A", RegAccess::Read, false);
    // This has to be fatal, because the lines below call error(), which needs a failed open.
    ASSERT_FALSE(opened) << what;
    EXPECT_EQ(opened.error().code, 1009u) << what;
    EXPECT_NE(opened.error().message.find("HKEY_USERS.reg line "), std::string::npos)
        << what << ": " << opened.error().message;
  }
}

// Runs `body` in a child process and returns its exit status (0 when it succeeded).
template <class Body>
pid_t Spawn(Body body) {
  // The parent gets the child's pid at once and does not wait, which lets several children run
  // side by side; ExitCode collects the status later.
  const pid_t pid = ::fork();
  // The child leaves through _exit so that it never returns into the test runner, and neither runs
  // exit handlers nor flushes stream buffers copied from the parent.
  if (pid == 0) ::_exit(body());
  return pid;
}

// Blocks until the child ends. A child killed by a signal gives -1, which no exit status can
// equal, so a crash is not mistaken for success.
int ExitCode(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr int kPayloadValues = 40;

// A writer process rewrites the hive again and again, each time with every payload value
// rewritten at a new length and a rising counter; the reader process must see, each time,
// a whole hive: all payload values present, each of one generation, counter never falling.
TEST_F(RegistryTest, ReaderInAnotherProcessNeverSeesAHalfWrittenHive) {
  // The counter is written before any payload value and rewriting keeps a value's place, so it
  // stays first in the list. The reader relies on this when it takes values->front().
  ASSERT_TRUE(OpenOrDie("SOFTWARE\\Busy", RegAccess::AllAccess, true)->WriteDword("counter", 0));
  constexpr int kWrites = 150;
  const pid_t writer = Spawn([] {
    auto key = PosixRegistry().Open(kHklm, "SOFTWARE\\Busy", RegAccess::AllAccess, false);
    if (!key) return 2;
    for (int round = 1; round <= kWrites; ++round) {
      // All 41 values change within one ModifyHive call. With a separate write for each value, a
      // reader could rightly see two generations mixed.
      const auto changed = ModifyHive(kHklm, [&](HiveKey& hive) -> Status {
        HiveKey* busy = FindKey(hive, {"SOFTWARE", "Busy"});
        // Length and letter both follow from the round. In round 1 value 0 is 137 times 'b' and
        // value 1 is 138 times 'b'; in round 2 value 0 is 174 times 'c'.
        for (int i = 0; i < kPayloadValues; ++i)
          busy->SetValue(TextValue("payload" + std::to_string(i), RegType::Sz,
                                   std::string(100 + (round * 37 + i) % 400, 'a' + round % 26)));
        busy->SetValue(DwordValue("counter", static_cast<std::uint32_t>(round)));
        return {};
      });
      if (!changed) return 3;
    }
    return 0;
  });
  ASSERT_GT(writer, 0);

  const pid_t reader = Spawn([] {
    std::uint32_t last = 0;
    // The limit on reads ends the loop even if the writer stops early and the counter never
    // reaches kWrites.
    for (int read = 0; read < 20000 && last < kWrites; ++read) {
      auto key = PosixRegistry().Open(kHklm, "SOFTWARE\\Busy", RegAccess::Read, false);
      // Each check has its own exit code, 10 to 14, because the status is all that the parent
      // learns from the child.
      if (!key) return 10;
      auto values = (*key)->Values();
      if (!values) return 11;
      if (values->size() == 1) continue;  // before the first round
      if (values->size() != kPayloadValues + 1) return 12;
      const std::uint32_t counter = values->front().dword;
      // An equal counter is fine, since the reader may see one version several times; only a lower
      // one means that an older hive came back.
      if (counter < last) return 13;
      last = counter;
      // The letter expected for this counter, by the writer's formula: 27 % 26 is 1, so round 27
      // must show only 'b'. Any other letter belongs to another round.
      const char generation = static_cast<char>('a' + counter % 26);
      for (std::size_t i = 1; i < values->size(); ++i)
        if ((*values)[i].text.find_first_not_of(generation) != std::string::npos) return 14;
    }
    return 0;
  });
  ASSERT_GT(reader, 0);
  EXPECT_EQ(ExitCode(writer), 0);
  EXPECT_EQ(ExitCode(reader), 0);
}

// Two processes adding values at the same time: the lock keeps every update.
TEST_F(RegistryTest, ConcurrentWritersLoseNoUpdate) {
  // The key must exist before the fork, because the writers open it without creating it.
  ASSERT_TRUE(OpenOrDie("SOFTWARE\\Shared", RegAccess::AllAccess, true));
  constexpr int kEach = 60;
  std::vector<pid_t> writers;
  // The prefixes keep the names apart, a0 to a59, b0 to b59 and c0 to c59, so no writer rewrites
  // another's value and each write must add one.
  for (char prefix : {'a', 'b', 'c'})
    writers.push_back(Spawn([prefix] {
      auto key = PosixRegistry().Open(kHklm, "SOFTWARE\\Shared", RegAccess::AllAccess, false);
      if (!key) return 2;
      for (int i = 0; i < kEach; ++i)
        if (!(*key)->WriteDword(std::string(1, prefix) + std::to_string(i), i)) return 3;
      return 0;
    }));
  // All writers must have ended before the values are counted.
  for (pid_t writer : writers) EXPECT_EQ(ExitCode(writer), 0);
  // Each write loads, changes and saves the whole hive. If two overlapped, the later save would
  // drop the other's new value and the count would fall below 180.
  EXPECT_EQ(OpenOrDie("SOFTWARE\\Shared", RegAccess::Read, false)->Values().value().size(), 3u * kEach);
}

}  // namespace
}  // namespace velmora::platform::posix
