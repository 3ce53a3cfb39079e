// SPDX-License-Identifier: Apache-2.0
#pragma once
// Hashing many files on one thread with several in hand at once, so that MD5 and the SHA
// family run in vector lanes, a file per lane (word_lanes, sha512_lanes); the
// other slots hash one file after another.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "checksum/hash_manager.h"
#include "platform/input_file.h"

namespace velmora {

// A file open for hashing with one slot, and the caller's number for it.
struct QueuedInput {
  platform::InputFile file;
  std::int32_t slot;
  std::size_t id;
};

// next(mayWait) hands the next input, or nothing. It is asked with mayWait false while
// inputs are still in hand: it must not wait then, and nothing means nothing yet; asked
// with true, it may wait, and nothing means nothing more.
using NextInput = std::function<std::optional<QueuedInput>(bool mayWait)>;
// done(id, text) follows the last read of the input numbered `id`.
using InputHashed = std::function<void(std::size_t id, std::string text)>;

// Hashes every input next() hands with its slot alone, each to the text HashInput gives
// it (an abort of `engine` ends every input in hand at its next read, as it ends
// HashInput), until next(true) hands nothing. Inputs end in any order. MD5, SHA-1,
// SHA-256, SHA-384 and SHA-512 inputs of up to 8 MiB (as opened) are hashed in lanes where
// this CPU has them and they outrun one file at a time; while nothing more comes, lanes
// too few to pay hand their files on to be finished one at a time; `engine` hashes the
// others, one after another; its slot flags are left as they fall.
void HashSideBySide(CHashManager& engine, const NextInput& next, const InputHashed& done);

}  // namespace velmora
