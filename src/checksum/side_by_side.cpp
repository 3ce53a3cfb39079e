#include "checksum/side_by_side.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "checksum/md5.h"
#include "checksum/md5_lanes.h"
#include "checksum/slots.h"
#include "checksum/text_form.h"

namespace velmora {
namespace {

using md5_lanes::kLanes;

// What one read brings a lane; sixteen lanes' buffers together stay within a core's
// second-level cache.
constexpr std::size_t kLaneBytes = 32 * 1024;
constexpr std::size_t kBlock = 64;

bool HashedInLanes(std::int32_t slot) {
  return slot >= 0 && slot < static_cast<std::int32_t>(kSlotCount) && kSlots[slot].engine == Engine::kMd5;
}

void HashAlone(CHashManager& engine, QueuedInput& input, const InputHashed& done) {
  engine.SelectOnly(input.slot);
  std::string text;
  engine.HashInput(input.file, text);
  done(input.id, std::move(text));
}

// Up to kLanes files hashed with MD5 together. Each lane reads its file into a buffer of
// its own; the lanes' blocks are compressed together, as many as the emptiest lane holds,
// and a lane whose file ended is finished on its own from its state.
class Md5Lanes {
 public:
  Md5Lanes(CHashManager& engine, const InputHashed& done)
      : engine_(engine), done_(done), buffers_(new unsigned char[kLanes * kLaneBytes]) {}

  bool Idle() const { return active_ == 0; }
  bool HasFreeLane() const { return active_ < kLanes; }

  void Start(QueuedInput input) {
    const std::size_t i = static_cast<std::size_t>(std::find_if(lanes_, lanes_ + kLanes, [](const Lane& lane) {
                                                     return !lane.file;
                                                   }) - lanes_);
    Lane& lane = lanes_[i];
    lane.file.emplace(std::move(input.file));
    lane.id = input.id;
    lane.compressed = 0;
    lane.begin = lane.end = 0;
    for (int w = 0; w < 4; ++w) states_.words[w][i] = Md5::kInitialState[w];
    ++active_;
  }

  // Brings every lane in hand a block or more (a lane whose file ends is finished), then
  // compresses the blocks that every such lane holds.
  void Advance() {
    std::uint32_t offsets[kLanes] = {};
    std::uint16_t ready = 0;
    std::size_t blocks = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < kLanes; ++i) {
      Lane& lane = lanes_[i];
      if (!lane.file) continue;
      while (lane.end - lane.begin < kBlock && Refill(i)) {}
      if (lane.end - lane.begin < kBlock) {
        Finish(i);
        continue;
      }
      ready |= static_cast<std::uint16_t>(1u << i);
      blocks = std::min(blocks, (lane.end - lane.begin) / kBlock);
      offsets[i] = static_cast<std::uint32_t>(i * kLaneBytes + lane.begin);
    }
    if (ready == 0) return;
    md5_lanes::Compress(states_, buffers_.get(), offsets, ready, blocks);
    for (std::size_t i = 0; i < kLanes; ++i) {
      if ((ready >> i & 1u) == 0) continue;
      lanes_[i].begin += blocks * kBlock;
      lanes_[i].compressed += blocks * kBlock;
    }
  }

 private:
  struct Lane {
    std::optional<platform::InputFile> file;  // none: the lane is free
    std::size_t id = 0;
    std::uint64_t compressed = 0;  // bytes of the file in the lane's state
    std::size_t begin = 0;         // the bytes read and not yet compressed, in the lane's buffer
    std::size_t end = 0;
  };

  unsigned char* Buffer(std::size_t i) { return buffers_.get() + i * kLaneBytes; }

  // Moves the lane's bytes not yet compressed (less than a block) to the start of its
  // buffer and reads behind them. False at the end of the file or at an abort, which
  // drops the bytes just read, as HashInput does.
  bool Refill(std::size_t i) {
    Lane& lane = lanes_[i];
    const std::size_t kept = lane.end - lane.begin;
    std::memmove(Buffer(i), Buffer(i) + lane.begin, kept);
    lane.begin = 0;
    lane.end = kept;
    const std::size_t got = lane.file->Read(Buffer(i) + kept, kLaneBytes - kept);
    if (got == 0 || engine_.Aborted()) return false;
    lane.end += got;
    return true;
  }

  void Finish(std::size_t i) {
    Lane& lane = lanes_[i];
    std::uint32_t state[4];
    for (int w = 0; w < 4; ++w) state[w] = states_.words[w][i];
    Md5 md5;
    md5.Resume(state, lane.compressed);
    md5.Update(Buffer(i) + lane.begin, lane.end - lane.begin);
    // The text HashInput renders for the MD5 slot alone.
    std::string text(1, '0');
    AppendDigestGroups(text, md5.Finish());
    lane.file.reset();
    --active_;
    done_(lane.id, std::move(text));
  }

  CHashManager& engine_;
  const InputHashed& done_;
  md5_lanes::States states_;
  Lane lanes_[kLanes];
  std::size_t active_ = 0;
  const std::unique_ptr<unsigned char[]> buffers_;
};

}  // namespace

void HashSideBySide(CHashManager& engine, const NextInput& next, const InputHashed& done) {
  if (!md5_lanes::Available()) {
    while (auto input = next(true)) HashAlone(engine, *input, done);
    return;
  }
  Md5Lanes lanes(engine, done);
  for (;;) {
    while (lanes.HasFreeLane()) {
      auto input = next(lanes.Idle());
      if (!input) break;
      if (HashedInLanes(input->slot))
        lanes.Start(std::move(*input));
      else
        HashAlone(engine, *input, done);
    }
    if (lanes.Idle()) return;
    lanes.Advance();
  }
}

}  // namespace velmora
