// velmora_integrity_racer: the other process of the race tests, run as the same user or
// as an unprivileged one. It puts its own file in the place of TARGET, over and over,
// until it is killed:
//   swap-on-change TARGET SOURCE  whenever someone else replaces TARGET (its inode
//                                 changes), renames a copy of SOURCE over it at once
//   rename-loop TARGET SOURCE     renames a fresh copy of SOURCE over TARGET, non-stop
//   symlink-loop TARGET DEST      renames a fresh symbolic link to DEST over TARGET,
//                                 non-stop
// The copies and links are made next to TARGET (TARGET.racer), so each rename replaces
// TARGET in one step.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes a copy of `bytes` at `temp`; its inode, or 0 when it could not be written.
ino_t WriteCopy(const std::string& temp, const std::string& bytes) {
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return 0;
  struct stat status {};
  const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                       ::fstat(fd, &status) == 0;
  ::close(fd);
  return written ? status.st_ino : 0;
}

[[noreturn]] void SwapOnChange(const std::string& target, const std::string& bytes) {
  const std::string temp = target + ".racer";
  ino_t seen = 0;
  ino_t mine = 0;
  for (;;) {
    struct stat status {};
    if (::stat(target.c_str(), &status) != 0 || status.st_ino == seen) continue;
    seen = status.st_ino;
    if (seen == mine) continue;
    const ino_t copy = WriteCopy(temp, bytes);
    if (copy != 0 && ::rename(temp.c_str(), target.c_str()) == 0) seen = mine = copy;
  }
}

[[noreturn]] void RenameLoop(const std::string& target, const std::string& bytes) {
  const std::string temp = target + ".racer";
  for (;;)
    if (WriteCopy(temp, bytes) != 0) ::rename(temp.c_str(), target.c_str());
}

[[noreturn]] void SymlinkLoop(const std::string& target, const std::string& destination) {
  const std::string temp = target + ".racer";
  for (;;) {
    ::unlink(temp.c_str());
    if (::symlink(destination.c_str(), temp.c_str()) == 0) ::rename(temp.c_str(), target.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s swap-on-change|rename-loop|symlink-loop TARGET SOURCE\n", argv[0]);
    return 64;
  }
  const std::string_view mode = argv[1];
  const std::string target = argv[2];
  if (mode == "symlink-loop") SymlinkLoop(target, argv[3]);
  const std::string bytes = ReadWhole(argv[3]);
  if (mode == "swap-on-change") SwapOnChange(target, bytes);
  if (mode == "rename-loop") RenameLoop(target, bytes);
  std::fprintf(stderr, "%s: unknown mode '%s'\n", argv[0], argv[1]);
  return 64;
}
