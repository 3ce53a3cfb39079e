// SPDX-License-Identifier: Apache-2.0
#pragma once
// Files read once from start to end with the operating system's own reads. No C stream
// stands between: the C library keeps one list of every open stream behind one lock, so
// workers opening and closing many small files at once would queue at it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/result.h"

namespace velmora::platform {

class InputFile {
 public:
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  // Up to `capacity` bytes into `buffer`, from where the last read ended: how many were
  // placed, 0 at the end of the file or after a read error. A pipe may give fewer than
  // asked before its end; a regular file gives fewer only at its end, so the read after
  // such a one gives 0 without asking the system again (a small file costs one read).
  std::size_t Read(unsigned char* buffer, std::size_t capacity);
  // Up to `capacity` bytes into `buffer` from `offset` on, wherever the last read ended
  // and without moving it, so that threads may read parts of one file side by side: how
  // many were placed (0 at or past the end), nothing when the read failed.
  std::optional<std::size_t> ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t capacity) const;
  // Whether a read failed; the bytes placed before it stand.
  bool failed() const { return failed_; }
  // The size the open handle gave when the file was opened.
  std::uint64_t size() const { return size_; }

  // Opens `path` for reading: anything but a directory (POSIX: a pipe then waits for a
  // writer, as a C stream would). A directory is refused (kAccessDenied). For the files a
  // user names on a command line; what a program finds for itself is opened with OpenRegular.
  static Result<InputFile> Open(const std::string& path);
  // Opens `path` for reading when it is a regular file, looking at it once, through the
  // open handle: no second look by name, and neither the open nor a read can wait (POSIX:
  // opened with O_NONBLOCK, then fstat). Anything else is refused (kAccessDenied) with
  // what it is: "PATH: not a regular file (a pipe)", a character or block device, a
  // socket; a directory as "cannot open PATH: is a directory".
  static Result<InputFile> OpenRegular(const std::string& path);

 private:
  // The backend's calls that look at the open file beside reading it (its owner, mode,
  // attributes) reach it through this, and nothing above the platform layer can.
  friend struct InputFileAccess;
  // What the open's one look at the file found, in the backend's own numbers (POSIX:
  // fstat; Windows: GetFileInformationByHandle, of a disk file only), kept so that the
  // file's attributes (platform/file_attributes.h) cost no second look.
  struct Looked {
    bool known = false;
    std::uint32_t mode = 0;              // POSIX: st_mode; Windows: the file attribute bits
    std::uint32_t owner = 0, group = 0;  // POSIX only
    std::uint64_t device = 0, inode = 0, links = 0;  // Windows: volume serial number, file index
    std::int64_t modified = 0;               // POSIX: seconds since 1970; Windows: FILETIME ticks
    std::uint32_t modifiedNanoseconds = 0;  // POSIX only
    // POSIX, OpenRegular: the name is no link (it was opened without following one), so
    // what the file is, the name is too.
    bool nameIsTheFile = false;
  };
  InputFile(std::intptr_t handle, std::uint64_t size, bool regular)
      : handle_(handle), size_(size), regular_(regular) {}
  // Takes what `other` holds, which is left with no handle.
  void TakeFrom(InputFile& other) noexcept;
  static Result<InputFile> OpenAs(const std::string& path, bool regularOnly);

  std::intptr_t handle_;  // the descriptor (POSIX) or HANDLE (Windows); -1 when moved from
  std::uint64_t size_;
  bool regular_;         // a regular (disk) file, whose short read is its end
  Looked looked_;
  bool ended_ = false;   // a short read of a regular file came
  bool failed_ = false;  // a read failed
};

// Gives the calling thread a table of open files of its own, for a worker thread that
// opens and closes files of its own until it ends. Linux keeps one table per process,
// and every open and close takes its lock: fifteen workers opening small files spent a
// seventh of their time waiting there. The thread keeps what was open at the call until
// it ends (a lock is let go explicitly, so such a copy does not hold it) and does not see
// files other threads open later. Windows: nothing, its handle table has no such lock.
void UseOwnFileTable();

}  // namespace velmora::platform
