// SPDX-License-Identifier: Apache-2.0
// Writes the seed corpus of every fuzz target with the project's own writers, so the seeds
// are files the programs really write: make_seeds OUTPUT_DIR gives OUTPUT_DIR/<target>/*.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "checksum/hash_manager.h"
#include "platform/posix/hive.h"
#include "lists/object_list_text.h"
#include "shared/task_list.h"

namespace {

namespace fs = std::filesystem;
using velmora::platform::RegType;
namespace posix = velmora::platform::posix;

// Binary mode keeps line ends as given, and the explicit length keeps zero bytes, which the
// command line seeds use as separators. An existing seed of the same name is replaced, so the tool
// can be run again on the same directory.
void WriteSeed(const fs::path& dir, const std::string& name, std::string_view bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TaskListSeeds(const fs::path& dir) {
  using velmora::TaskEntry;
  // From no entry to several, with markup characters, quotes, backslashes, multi-byte UTF-8 and
  // empty strings, so the writer's escaping shows up in the seeds.
  const std::vector<std::vector<TaskEntry>> lists = {
      {},
      {{true, {"At start", "/srv/lists/boot.xml", 0, 0, 0}}},
      {{true, {"Daily <&>\"'", "C:\\Lists\\daily.xml", 1, 0, 23}},
       {false, {"Weekly \xc3\xa4\xe2\x82\xac", "/srv/\xc3\xa4.xml", 2, 6, 12}},
       {true, {"", "", 2, 0, 0}}},
  };
  for (std::size_t i = 0; i < lists.size(); ++i)
    WriteSeed(dir, "tasks" + std::to_string(i) + ".xml", velmora::SerializeTaskList(lists[i]));
}

void ObjectListSeeds(const fs::path& dir) {
  using velmora::vtvitem;
  // The size 9'000'000'000 does not fit in 32 bits (at most 4'294'967'295), so one seed carries a
  // number that needs a wider type.
  const std::vector<std::vector<vtvitem>> lists = {
      {},
      {{"hosts", "/etc/", 220, "0123456789abcdef0123456789abcdef", 3, false}},
      {{"SOFTWARE\\Velmora", "HKEY_LOCAL_MACHINE", 0, "0x1234abcd", 14, true},
       {"a&b<c>\"d'.txt", "C:\\Data\\\xc3\xa4\\", 9'000'000'000, "12345", 15, false}},
  };
  for (std::size_t i = 0; i < lists.size(); ++i)
    WriteSeed(dir, "objects" + std::to_string(i) + ".xml", velmora::RenderObjectList(lists[i]));
}

void HiveSeeds(const fs::path& dir) {
  posix::HiveKey root;
  // The hive target parses its input with this same root name.
  root.name = "HKEY_LOCAL_MACHINE";
  // Written before any key is added, since the same `root` is filled below and written again as
  // values.reg.
  WriteSeed(dir, "empty.reg", posix::SerializeHive(root));
  // The reference points into the tree under `root`, so values set through it appear when `root`
  // is serialized. It is not used after the next CreateKey call.
  posix::HiveKey& velmora = posix::CreateKey(root, {"SOFTWARE", "Velmora"});
  velmora.SetValue(posix::TextValue("log_dir", RegType::Sz, "/var/log/velmora/"));
  velmora.SetValue(posix::TextValue("task_manager_file_dir", RegType::ExpandSz, "%ProgramData%\\Velmora\\"));
  velmora.SetValue(posix::DwordValue("count", 0xdeadbeef));
  velmora.SetValue(posix::TextValue("", RegType::Sz, "default \"quoted\" \\ value"));
  // The length is given because the text holds a zero byte: 3 + 2 + 5 + 1 + 4 = 15. Built from the
  // literal alone, the string would stop after the first 10 characters.
  velmora.SetValue(posix::TextValue("lines", RegType::Sz, std::string("two\r\nlines\0zero", 15)));
  velmora.SetValue(posix::TextValue("long", RegType::ExpandSz, std::string(100, 'x')));
  posix::CreateKey(root, {"SYSTEM", "CurrentControlSet", "Services", "VLService"})
      .SetValue(posix::DwordValue("Start", 2));
  WriteSeed(dir, "values.reg", posix::SerializeHive(root));
}

void SealFileSeeds(const fs::path& dir) {
  // The first byte is the sealed file's length; the rest is the file, then its seal file.
  velmora::CHashManager hasher;
  // The lengths are 0, 7 and 200. They must stay below 256 to fit the single length byte, and must
  // differ because the seed names are made from them.
  for (const std::string& content : {std::string(), std::string("<List/>"), std::string(200, 'z')}) {
    std::string seal;
    hasher.HmacBytes(content, "fuzz-seal-key", seal);
    // Where char is signed, 200 turns negative in the cast, but the byte written is still 0xC8.
    const std::string input = std::string(1, static_cast<char>(content.size())) + content;
    WriteSeed(dir, "sealed" + std::to_string(content.size()), input + seal);
    WriteSeed(dir, "sealed" + std::to_string(content.size()) + "-crlf", input + seal + "\r\n");
  }
}

}  // namespace

// Command lines as people type them, words separated by zero bytes.
void CommandLineSeeds(const fs::path& dir) {
  using namespace std::string_view_literals;
  // The `sv` suffix takes the length from the literal, so the embedded zeros survive; a plain
  // conversion from const char* would end the first line at "-a". The first line splits into the
  // words -a, sha256 and file. The rest cover attached and separate values, a bare "--", an empty
  // value, help and an unknown option.
  const std::string_view lines[] = {
      "-a\0sha256\0file"sv,
      "--algorithm=md5\0--key-file\0k.key\0a\0b"sv,
      "-a=crc32\0--exclude\0*.log\0--exclude=*.tmp\0-f\0--\0-dash"sv,
      "--key-file=\0x"sv,
      "--help"sv,
      "--bogus\0x"sv,
  };
  for (std::size_t i = 0; i < std::size(lines); ++i) WriteSeed(dir, "line" + std::to_string(i), lines[i]);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds OUTPUT_DIR\n");
    return 2;
  }
  const fs::path out = argv[1];
  // Each subdirectory bears the name of the fuzz target that reads it, so renaming a target means
  // renaming it here too.
  TaskListSeeds(out / "task_list_fuzz");
  ObjectListSeeds(out / "object_list_fuzz");
  HiveSeeds(out / "hive_fuzz");
  SealFileSeeds(out / "seal_file_fuzz");
  CommandLineSeeds(out / "cli_args_fuzz");
  return 0;
}
