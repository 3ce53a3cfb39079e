// SPDX-License-Identifier: Apache-2.0
#pragma once
// CHashManager: hashes one file with the enabled algorithm slots (0..15) and renders
// the checksum text that object lists store; also computes the 40-character seal text.
#include <atomic>
#include <cstdio>
#include <cstdint>
#include <string>
#include <string_view>

#include "checksum/seal_computation.h"
#include "checksum/slots.h"
#include "platform/input_file.h"

namespace velmora {

class CHashManager {
 public:
  CHashManager();  // every slot enabled, abort flag clear
  virtual ~CHashManager();
  CHashManager(const CHashManager&) = delete;
  CHashManager& operator=(const CHashManager&) = delete;

  void SetAllAlgorithms(bool enabled);
  // Sets one slot's flag; refuses (false, nothing changed) outside 0..15.
  bool SetAlgorithm(std::int32_t slot, bool enabled);
  // Only `slot` enabled. A slot outside 0..15 leaves none enabled: the text is then the
  // one for no algorithm, which matches only a stored text equal to it.
  void SelectOnly(std::int32_t slot);

  // Hashes the file in reads of kReadChunkSize (16384) bytes with every enabled slot and writes the text.
  // Returns 0 when the file was read (also after an abort or a read error mid-file),
  // 1 when it cannot be opened (a directory cannot); then `text` is left exactly as passed.
  int HashFile(const std::string& fileName, std::string& text);
  // The same over a file already open, from where it stands to its end. What is hashed is
  // the file that was opened, whatever its name names by now.
  void HashInput(platform::InputFile& file, std::string& text);
  // The same over a stream open for binary reading (standard input, say); a short read
  // ends the data. The stream stays open.
  void HashStream(std::FILE* stream, std::string& text);

  // Appends the 40-character seal text of the file to `sealText`. `key` is used up to
  // its first zero byte. Returns 0, or 1 when the file cannot be opened (text untouched).
  int HmacFile(const std::string& fileName, std::string_view key, std::string& sealText);
  // The same seal computation over bytes already in memory. With `stop`, the bytes are
  // fed in pieces and a raised flag ends the computation early: false, text untouched.
  bool HmacBytes(std::string_view data, std::string_view key, std::string& sealText,
                 const std::atomic<bool>* stop = nullptr);
  // The same seal computation fed a piece at a time, for bytes that come in while they
  // are read.
  SealComputation BeginSeal(std::string_view key) const { return SealComputation(key); }

  // Set by another thread to make a running or later HashFile stop reading; cleared
  // only by the caller.
  std::atomic<bool> AbortFlag{false};

  // Makes this engine stop reading also when `flag` is raised, so engines that work for
  // one run stop with that run's engine; the flag must outlive this engine.
  void FollowAbortFlag(const std::atomic<bool>& flag) { followedAbortFlag_ = &flag; }
  bool Aborted() const;

 private:
  struct State;
  // Feeds every enabled slot what read(buffer, capacity) -> count places until it places
  // nothing or a stop comes, then writes the text.
  template <class ReadChunk>
  void HashChunks(ReadChunk read, std::string& text);

  bool enabled_[kSlotCount];
  const std::atomic<bool>* followedAbortFlag_ = nullptr;
};

}  // namespace velmora
