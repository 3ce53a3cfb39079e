// SPDX-License-Identifier: Apache-2.0
#include "shared/file_io.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/stdio_file.h"

namespace velmora {
namespace {

// The stretch of a file that one read puts straight into its content.
constexpr std::size_t kStretchBytes = std::size_t{1} << 20;

std::unexpected<platform::Error> TooLarge(const std::string& path, std::uint64_t maxBytes) {
  return platform::Fail(platform::errc::kFileTooLarge,
                        "cannot read " + path + ": larger than the " + ByteSizeText(maxBytes) + " such a file may hold");
}

// The stretches of a file's first `length` bytes, read into `data` side by side by helper
// threads and by the calling thread, which takes them in order. Each stretch is read by
// one thread, claimed in order, so the stretch the caller waits for is the first unread.
class StretchReads {
 public:
  StretchReads(const platform::InputFile& file, unsigned char* data, std::size_t length)
      : file_(file), data_(data), length_(length), got_((length + kStretchBytes - 1) / kStretchBytes, kPending) {}

  std::size_t count() const { return got_.size(); }
  std::size_t LengthOf(std::size_t stretch) const {
    return std::min(kStretchBytes, length_ - stretch * kStretchBytes);
  }

  // On a helper: reads stretches until none is left or the reading ended.
  void Help() {
    for (std::size_t stretch = next_.load(); !ended_.load() && stretch < count(); stretch = next_.load())
      if (next_.compare_exchange_weak(stretch, stretch + 1)) Record(stretch, Fill(stretch));
  }

  // On the calling thread: how many bytes `stretch` got (fewer than its length where the
  // file ended), nothing when a read failed. A stretch no helper took yet is read here.
  std::optional<std::size_t> Await(std::size_t stretch) {
    std::size_t unclaimed = stretch;
    if (next_.compare_exchange_strong(unclaimed, stretch + 1)) Record(stretch, Fill(stretch));
    std::unique_lock lock(mutex_);
    read_.wait(lock, [&] { return got_[stretch] != kPending; });
    if (got_[stretch] == kFailed) return std::nullopt;
    return static_cast<std::size_t>(got_[stretch]);
  }

  // No stretch is claimed after this.
  void End() { ended_.store(true); }

 private:
  static constexpr std::int64_t kPending = -2, kFailed = -1;

  std::int64_t Fill(std::size_t stretch) const {
    const std::uint64_t start = std::uint64_t{stretch} * kStretchBytes;
    const std::size_t length = LengthOf(stretch);
    std::size_t at = 0;
    while (at < length) {
      const auto got = file_.ReadAt(start + at, data_ + start + at, length - at);
      if (!got) return kFailed;
      if (*got == 0) break;
      at += *got;
    }
    return static_cast<std::int64_t>(at);
  }

  void Record(std::size_t stretch, std::int64_t got) {
    {
      const std::lock_guard lock(mutex_);
      got_[stretch] = got;
    }
    read_.notify_all();
  }

  const platform::InputFile& file_;
  unsigned char* const data_;
  const std::size_t length_;
  std::atomic<std::size_t> next_{0};  // the first stretch nobody claimed
  std::atomic<bool> ended_{false};
  std::mutex mutex_;
  std::condition_variable read_;
  std::vector<std::int64_t> got_;  // per stretch: bytes read, kPending or kFailed
};

// How a reading of a file's expected length ended.
struct FirstReading {
  std::size_t taken = 0;  // bytes read and taken
  bool failed = false;    // a read failed
  bool ended = false;     // the file ended before its expected length, or `take` refused
};

// Reads the file's first `length` bytes into `data` on up to `readers` threads and hands
// them to `take` in order.
FirstReading ReadExpected(const platform::InputFile& file, char* data, std::size_t length, const ContentTaker& take,
                          unsigned readers) {
  StretchReads reads(file, reinterpret_cast<unsigned char*>(data), length);
  std::vector<std::jthread> helpers;
  const std::size_t wanted = std::min<std::size_t>(std::clamp(readers, 1u, kMaxWholeFileReaders), reads.count());
  helpers.reserve(wanted);
  try {
    while (helpers.size() + 1 < wanted) helpers.emplace_back([&reads] { reads.Help(); });
  } catch (const std::system_error&) {
    // A helper that cannot start leaves its stretches to the threads that run.
  }
  FirstReading reading;
  for (std::size_t stretch = 0; stretch < reads.count(); ++stretch) {
    const auto got = reads.Await(stretch);
    if (!got) {
      reading.failed = true;
      break;
    }
    if (take && !take(std::string_view(data + reading.taken, *got))) {
      reading.ended = true;
      break;
    }
    reading.taken += *got;
    if (*got < reads.LengthOf(stretch)) {
      reading.ended = true;
      break;
    }
  }
  reads.End();
  return reading;
}

}  // namespace

platform::Result<std::string> ReadWholeFile(platform::InputFile& file, const std::string& path,
                                            std::uint64_t maxBytes, const ContentTaker& take, unsigned readers) {
  if (file.size() > maxBytes) return TooLarge(path, maxBytes);
  std::string content;
  FirstReading reading;
  try {
    // Sized once from the file's length, so a large file is never held twice while the
    // string grows, and filled by the reads alone. The length is a hint only: what is
    // read is what the open file holds.
    const auto expected = static_cast<std::size_t>(file.size());
    // (The size is returned as asked: this standard library passes the grown capacity.)
    content.resize_and_overwrite(expected, [expected](char*, std::size_t) { return expected; });  // filled below
    reading = ReadExpected(file, content.data(), expected, take, readers);
    content.resize(reading.taken);
    // Then through a chunk, which finds the end (or what the file gained since) without
    // growing the string.
    std::array<unsigned char, kReadChunkSize> chunk;
    while (!reading.failed && !reading.ended && content.size() <= maxBytes) {
      const std::uint64_t room = maxBytes + 1 - content.size();
      const auto got = file.ReadAt(content.size(), chunk.data(), static_cast<std::size_t>(std::min<std::uint64_t>(room, chunk.size())));
      reading.failed = !got;
      if (!got || *got == 0) break;
      const std::string_view piece(reinterpret_cast<const char*>(chunk.data()), *got);
      if (take && !take(piece)) break;
      content.append(piece);
    }
  } catch (const std::bad_alloc&) {
    return platform::Fail(platform::errc::kNotEnoughMemory,
                          "cannot read " + path + ": not enough memory to hold its " +
                              ByteSizeText(std::max<std::uint64_t>(file.size(), content.size())));
  }
  if (reading.failed) return platform::Fail(platform::errc::kAccessDenied, "cannot read " + path + ": a read failed");
  if (content.size() > maxBytes) return TooLarge(path, maxBytes);
  return content;
}

platform::Result<std::string> ReadWholeFile(const std::string& path, std::uint64_t maxBytes,
                                            const ContentTaker& take, unsigned readers) {
  auto file = platform::InputFile::OpenRegular(path);
  if (!file) return std::unexpected(std::move(file.error()));
  return ReadWholeFile(*file, path, maxBytes, take, readers);
}

std::string ByteSizeText(std::uint64_t bytes) {
  constexpr struct {
    std::uint64_t size;
    const char* unit;
  } kUnits[] = {{std::uint64_t{1} << 30, " GiB"}, {std::uint64_t{1} << 20, " MiB"}, {std::uint64_t{1} << 10, " KiB"}};
  for (const auto& unit : kUnits)
    if (bytes >= unit.size && bytes % unit.size == 0) return std::to_string(bytes / unit.size) + unit.unit;
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

}  // namespace velmora
