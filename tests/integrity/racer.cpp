// SPDX-License-Identifier: Apache-2.0
// velmora_integrity_racer: the other process of the race tests, run as the same user or
// as an unprivileged one. It puts its own file in the place of TARGET at once, and again
// every time someone else replaces or re-creates TARGET (its inode changes), until it is
// killed:
//   file-on-change TARGET SOURCE  its own file is a copy of SOURCE
//   link-on-change TARGET DEST    its own file is a symbolic link to DEST
// The next replacement is made ready beside TARGET (TARGET.racer) before the change it
// answers, so that the answer is one rename(2), microseconds after the change. The file in
// place keeps a second name (TARGET.racer-kept0 or 1) so that its inode number cannot be reused
// by the file that replaces it: a new inode is how a change is recognised.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes the replacement at `ready`; its inode, or 0 when it could not be made.
using Prepare = ino_t (*)(const std::string& ready, const std::string& source);

ino_t PrepareCopy(const std::string& ready, const std::string& bytes) {
  ::unlink(ready.c_str());
  const int fd = ::open(ready.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  struct stat status {};
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                       ::fstat(fd, &status) == 0;
  ::close(fd);
  return written ? status.st_ino : 0;
}

ino_t PrepareLink(const std::string& ready, const std::string& destination) {
  ::unlink(ready.c_str());
  struct stat status {};
  if (::symlink(destination.c_str(), ready.c_str()) != 0 || ::lstat(ready.c_str(), &status) != 0) return 0;
  return status.st_ino;
}

[[noreturn]] void Race(const std::string& target, const std::string& source, Prepare prepare) {
  const std::string ready = target + ".racer";
  // Two names, used in turn: one keeps the file in place, the other the one made ready.
  const std::string kept[2] = {target + ".racer-kept0", target + ".racer-kept1"};
  int slot = 0;
  ino_t mine = 0;
  ino_t next = 0;
  bool changed = true;  // the first replacement goes in at once
  for (;;) {
    if (next == 0 && (next = prepare(ready, source)) != 0) {
      ::unlink(kept[slot].c_str());
      if (::link(ready.c_str(), kept[slot].c_str()) != 0) next = 0;
    }
    if (!changed) {
      struct stat status {};
      changed = ::lstat(target.c_str(), &status) == 0 && status.st_ino != mine;
      continue;
    }
    if (next != 0 && ::rename(ready.c_str(), target.c_str()) == 0) {
      mine = next;
      next = 0;
      slot ^= 1;
      changed = false;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s file-on-change|link-on-change TARGET SOURCE\n", argv[0]);
    return 64;
  }
  const std::string_view mode = argv[1];
  if (mode == "file-on-change") Race(argv[2], ReadWhole(argv[3]), &PrepareCopy);
  if (mode == "link-on-change") Race(argv[2], argv[3], &PrepareLink);
  std::fprintf(stderr, "%s: unknown mode '%s'\n", argv[0], argv[1]);
  return 64;
}
