// SPDX-License-Identifier: Apache-2.0
#include "checksum/side_by_side.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "checksum/block_buffer.h"
#include "checksum/md5.h"
#include "checksum/resumed_digest.h"
#include "checksum/sha512_lanes.h"
#include "checksum/sha_family.h"
#include "checksum/slots.h"
#include "checksum/text_form.h"
#include "checksum/word_lanes.h"

namespace velmora {
namespace {

// What one read brings a lane; all lanes' buffers together stay within a core's
// second-level cache.
constexpr std::size_t kLaneBytes = 32 * 1024;

// Larger files are hashed alone. A lane's speed is in the number of lanes: one message in
// a lane goes about a third as fast as alone (MD5: some 220 MB/s against 650), and the
// file the writing thread waits for holds every worker up behind it once they are far
// enough ahead. (A copy of /usr/lib, with 64 files of 16 to 146 MB among 70,000:
// check-list md5 1.3-1.5 s with every file in lanes, 0.9-1.0 s with files up to 8 MiB,
// 1.0-1.3 s up to 4 MiB; 2,000 files of 1 to 8 MiB are fastest all in lanes.)
constexpr std::uint64_t kLanesUpTo = 8 * 1024 * 1024;

// The padding of the SHA family, written at `out` for a message of `byteCount` bytes: 0x80,
// zeros up to kLengthBytes short of a block's end, then the length in bits, most
// significant byte first, in kLengthBytes bytes. Gives its size.
template <std::size_t kBlock, std::size_t kLengthBytes>
std::size_t PadWithBigEndianLength(std::uint64_t byteCount, unsigned char* out) {
  const std::size_t zeros = (2 * kBlock - 1 - kLengthBytes - byteCount % kBlock) % kBlock;
  const std::size_t size = 1 + zeros + kLengthBytes;
  std::memset(out, 0, size);
  out[0] = 0x80;
  if constexpr (kLengthBytes > 8) out[size - 9] = static_cast<unsigned char>(byteCount >> 61);
  for (int i = 0; i < 8; ++i) out[size - 1 - i] = static_cast<unsigned char>((byteCount << 3) >> (8 * i));
  return size;
}

// The fewest busy lanes of Kernel that hash faster on this machine than the kernel's
// one-message engine (its Resume from the start) hashes their messages one after another;
// more than Kernel::kLanes where even full lanes do not. Timed once per process on
// kTimed's messages, best of three each. A CPU with the SHA extensions may hash one
// message faster per core than vector lanes hash sixteen, so this is measured rather than
// assumed: here (AVX-512 and the SHA extensions) SHA-256 lanes ran 2.3 GB/s on AVX-512 and
// 0.7 on AVX2 against 1.4 alone, SHA-1 lanes 3.1 and 1.7 against 1.5 alone
// (bench/engine_bench), so ten busy SHA-256 lanes of sixteen pay; with AVX2 and the SHA
// extensions only, SHA-256 would be hashed alone.
template <class Kernel, Engine kTimed>
std::size_t BusyLanesThatPay() {
  static const std::size_t fewest = [] {
    constexpr std::size_t kShare = 4096;  // bytes per lane
    std::vector<unsigned char> data(Kernel::kLanes * kShare);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + (i >> 9));
    std::uint32_t offsets[Kernel::kLanes];
    typename Kernel::States initial{};
    for (std::size_t i = 0; i < Kernel::kLanes; ++i) {
      offsets[i] = static_cast<std::uint32_t>(i * kShare);
      Kernel::Start(initial, i, kTimed);
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration lanes = Clock::duration::max(), alone = Clock::duration::max();
    for (int round = 0; round < 3; ++round) {
      const Clock::time_point begin = Clock::now();
      typename Kernel::States states = initial;
      Kernel::Compress(states, data.data(), offsets, (1u << Kernel::kLanes) - 1, kShare / Kernel::kBlock);
      const Clock::time_point between = Clock::now();
      std::array<unsigned char, 64> digest;
      for (std::size_t i = 0; i < Kernel::kLanes; ++i) {
        const std::unique_ptr<ResumedDigest> one = Kernel::Resume(initial, i, kTimed, 0);
        one->Update(data.data() + offsets[i], kShare);
        one->Finish(digest);
      }
      const Clock::time_point end = Clock::now();
      lanes = std::min(lanes, between - begin);
      alone = std::min(alone, end - between);
    }
    // k busy lanes take as long as all of them; k messages alone take k/kLanes of `alone`.
    return static_cast<std::size_t>(Kernel::kLanes * lanes.count() / std::max<Clock::rep>(alone.count(), 1)) + 1;
  }();
  return fewest;
}

// The first `words` words of a lane's state, each most significant byte first.
template <class States>
std::span<const unsigned char> BigEndianWords(const States& states, std::size_t lane, std::size_t words,
                                              std::array<unsigned char, 64>& out) {
  constexpr std::size_t kBytes = sizeof states.words[0][0];
  for (std::size_t w = 0; w < words; ++w)
    for (std::size_t b = 0; b < kBytes; ++b)
      out[kBytes * w + b] = static_cast<unsigned char>(states.words[w][lane] >> (8 * (kBytes - 1 - b)));
  return {out.data(), kBytes * words};
}

// The first `count` words of a lane's state.
template <class States>
std::array<std::uint64_t, 8> LaneWords(const States& states, std::size_t lane, std::size_t count) {
  std::array<std::uint64_t, 8> words{};
  for (std::size_t w = 0; w < count; ++w) words[w] = states.words[w][lane];
  return words;
}

class ResumedMd5 final : public ResumedDigest {
 public:
  ResumedMd5(const std::uint32_t (&state)[4], std::uint64_t byteCount) : md5_(state, byteCount) {}
  void Update(const unsigned char* data, std::size_t size) override { md5_.Update(data, size); }
  std::span<const unsigned char> Finish(std::array<unsigned char, 64>& out) override {
    const Md5::Digest digest = md5_.Finish();
    std::copy(digest.begin(), digest.end(), out.begin());
    return {out.data(), digest.size()};
  }

 private:
  Md5 md5_;
};

// MD5, SHA-1 or SHA-256 in WordLanes, for the Lanes below.
template <Engine kEngine>
struct WordKernel {
  static_assert(kEngine == Engine::kMd5 || kEngine == Engine::kSha1 || kEngine == Engine::kSha256);
  static constexpr bool kMd5 = kEngine == Engine::kMd5;
  using Code = WordLanes<kMd5 ? 4 : kEngine == Engine::kSha1 ? 5 : 8>;
  static constexpr std::size_t kLanes = Code::kLanes;
  static constexpr std::size_t kBlock = Code::kBlock;
  using States = typename Code::States;
  static constexpr std::size_t kWords = std::size(States{}.words);

  static bool Available() { return Code::Available() && FewestBusyLanes() <= kLanes; }
  static std::size_t FewestBusyLanes() { return BusyLanesThatPay<WordKernel, kEngine>(); }
  static void Start(States& states, std::size_t lane, Engine) {
    for (std::size_t w = 0; w < kWords; ++w) states.words[w][lane] = Code::kStart[w];
  }
  // The lane's message carried on alone from its state after `byteCount` bytes.
  static std::unique_ptr<ResumedDigest> Resume(const States& states, std::size_t lane, Engine,
                                               std::uint64_t byteCount) {
    if constexpr (kMd5) {
      std::uint32_t state[kWords];
      for (std::size_t w = 0; w < kWords; ++w) state[w] = states.words[w][lane];
      return std::make_unique<ResumedMd5>(state, byteCount);
    } else {
      const std::array<std::uint64_t, 8> words = LaneWords(states, lane, kWords);
      return ResumeSha(kEngine, std::span(words).first(kWords), byteCount);
    }
  }
  static void Compress(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
                       std::uint32_t active, std::size_t blocks) {
    Code::Compress(states, base, offsets, static_cast<std::uint16_t>(active), blocks);
  }
  // The padding of a message of `byteCount` bytes, written at `out`; gives its size.
  static std::size_t Pad(std::uint64_t byteCount, unsigned char* out) {
    if constexpr (!kMd5) {
      return PadWithBigEndianLength<kBlock, 8>(byteCount, out);
    } else {
      std::size_t size = 0;
      PadWithLittleEndianLength(byteCount, byteCount % kBlock, [&](const unsigned char* p, std::size_t n) {
        std::memcpy(out, p, n);
        size = n;
      });
      return size;
    }
  }
  static std::span<const unsigned char> Digest(const States& states, std::size_t lane, Engine,
                                               std::array<unsigned char, 64>& out) {
    if constexpr (!kMd5) {
      return BigEndianWords(states, lane, kWords, out);
    } else {
      std::uint32_t words[kWords];
      for (std::size_t w = 0; w < kWords; ++w) words[w] = states.words[w][lane];
      StoreLittleEndianWords(words, out.data());
      return {out.data(), 4 * kWords};
    }
  }
};

// SHA-384 and SHA-512 in sha512_lanes, for the Lanes below.
struct Sha512Kernel {
  static constexpr std::size_t kLanes = sha512_lanes::kLanes;
  static constexpr std::size_t kBlock = sha512_lanes::kBlock;
  using States = sha512_lanes::States;
  static bool Available() { return sha512_lanes::Available() && FewestBusyLanes() <= kLanes; }
  static std::size_t FewestBusyLanes() { return BusyLanesThatPay<Sha512Kernel, Engine::kSha512>(); }
  static void Start(States& states, std::size_t lane, Engine engine) {
    const std::uint64_t* start = engine == Engine::kSha384 ? sha512_lanes::kSha384Start : sha512_lanes::kSha512Start;
    for (int w = 0; w < 8; ++w) states.words[w][lane] = start[w];
  }
  static std::unique_ptr<ResumedDigest> Resume(const States& states, std::size_t lane, Engine engine,
                                               std::uint64_t byteCount) {
    return ResumeSha(engine, LaneWords(states, lane, 8), byteCount);
  }
  static void Compress(States& states, const unsigned char* base, const std::uint32_t (&offsets)[kLanes],
                       std::uint32_t active, std::size_t blocks) {
    sha512_lanes::Compress(states, base, offsets, static_cast<std::uint8_t>(active), blocks);
  }
  static std::size_t Pad(std::uint64_t byteCount, unsigned char* out) {
    return PadWithBigEndianLength<kBlock, 16>(byteCount, out);
  }
  static std::span<const unsigned char> Digest(const States& states, std::size_t lane, Engine engine,
                                               std::array<unsigned char, 64>& out) {
    return BigEndianWords(states, lane, engine == Engine::kSha384 ? 6 : 8, out);
  }
};

Engine EngineOf(std::int32_t slot) {
  return slot >= 0 && slot < static_cast<std::int32_t>(kSlotCount) ? kSlots[slot].engine : Engine::kNone;
}

void HashAlone(CHashManager& engine, QueuedInput& input, const InputHashed& done) {
  engine.SelectOnly(input.slot);
  std::string text;
  engine.HashInput(input.file, text);
  done(input.id, std::move(text));
}

// Up to Kernel::kLanes files hashed together. Each lane reads its file into a buffer of
// its own; at the file's end the padding goes behind its last bytes, so a lane's message
// ends in the lanes like the rest of it. The lanes' blocks are compressed together, as
// many as the emptiest lane holds; a lane whose padded message is used up is done. A
// compression costs the same however few lanes are busy, so a message in a lane goes
// as fast as its emptiest neighbour and no faster: when too few are busy to pay, a lane's
// file goes on alone from where its lane left it (HandOffOneIfFew).
template <class Kernel>
class Lanes {
 public:
  Lanes(CHashManager& engine, const InputHashed& done)
      : engine_(engine), done_(done), buffers_(new unsigned char[Kernel::kLanes * kBufferBytes]) {}

  bool Idle() const { return active_ == 0; }
  bool HasFreeLane() const { return active_ < Kernel::kLanes; }

  // With fewer lanes busy than pay (Kernel::FewestBusyLanes), hashes the rest of one lane's
  // file with the kernel's one-message engine, from the lane's state, and finishes it.
  // False when it did not: enough lanes are busy, or every busy lane has read its file.
  bool HandOffOneIfFew() {
    if (active_ == 0 || active_ >= Kernel::FewestBusyLanes()) return false;
    for (std::size_t i = 0; i < Kernel::kLanes; ++i) {
      Lane& lane = lanes_[i];
      if (!lane.busy || !lane.file) continue;
      const std::unique_ptr<ResumedDigest> rest = Kernel::Resume(states_, i, lane.engine, lane.compressed);
      if (!rest) return false;
      rest->Update(Buffer(i) + lane.begin, lane.end - lane.begin);
      // As in Refill, an abort drops the bytes just read.
      for (std::size_t got; (got = lane.file->Read(Buffer(i), kLaneBytes)) != 0 && !engine_.Aborted();)
        rest->Update(Buffer(i), got);
      lane.file.reset();
      std::array<unsigned char, 64> digest;
      Finish(i, rest->Finish(digest));
      return true;
    }
    return false;
  }

  void Start(QueuedInput input) {
    const auto free = std::find_if(lanes_, lanes_ + Kernel::kLanes, [](const Lane& lane) { return !lane.busy; });
    const std::size_t i = static_cast<std::size_t>(free - lanes_);
    Lane& lane = lanes_[i];
    lane = Lane{};
    lane.busy = true;
    lane.file.emplace(std::move(input.file));
    lane.id = input.id;
    lane.engine = EngineOf(input.slot);
    Kernel::Start(states_, i, lane.engine);
    ++active_;
  }

  // Brings every lane in hand a block or more (the end of a file brings its padding),
  // finishes the lanes whose messages are used up, then compresses the blocks that every
  // remaining lane holds.
  void Advance() {
    std::uint32_t offsets[Kernel::kLanes] = {};
    std::uint32_t ready = 0;
    std::size_t blocks = std::numeric_limits<std::size_t>::max();
    for (std::size_t i = 0; i < Kernel::kLanes; ++i) {
      Lane& lane = lanes_[i];
      if (!lane.busy) continue;
      if (lane.file) {
        while (lane.end - lane.begin < Kernel::kBlock && Refill(i)) {}
        if (lane.end - lane.begin < Kernel::kBlock) AppendPadding(i);
      }
      if (lane.end == lane.begin) {
        std::array<unsigned char, 64> digest;
        Finish(i, Kernel::Digest(states_, i, lane.engine, digest));
        continue;
      }
      ready |= 1u << i;
      blocks = std::min(blocks, (lane.end - lane.begin) / Kernel::kBlock);
      offsets[i] = static_cast<std::uint32_t>(i * kBufferBytes + lane.begin);
    }
    if (ready == 0) return;
    Kernel::Compress(states_, buffers_.get(), offsets, ready, blocks);
    for (std::size_t i = 0; i < Kernel::kLanes; ++i) {
      if ((ready >> i & 1u) == 0) continue;
      lanes_[i].begin += blocks * Kernel::kBlock;
      lanes_[i].compressed += blocks * Kernel::kBlock;
    }
  }

 private:
  // A read's worth and room for the padding behind less than a block.
  static constexpr std::size_t kBufferBytes = kLaneBytes + 2 * Kernel::kBlock;

  struct Lane {
    bool busy = false;
    std::optional<platform::InputFile> file;  // none once the file ended and the padding is in
    std::size_t id = 0;
    Engine engine = Engine::kNone;
    std::uint64_t compressed = 0;  // bytes of the message in the lane's state
    std::size_t begin = 0;         // the bytes read and not yet compressed, in the lane's buffer
    std::size_t end = 0;
  };

  unsigned char* Buffer(std::size_t i) { return buffers_.get() + i * kBufferBytes; }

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

  // The file ended (Refill moved what is left of it to the start of the buffer): closes it
  // and puts the padding behind its last bytes.
  void AppendPadding(std::size_t i) {
    Lane& lane = lanes_[i];
    lane.file.reset();
    lane.end += Kernel::Pad(lane.compressed + lane.end, Buffer(i) + lane.end);
  }

  void Finish(std::size_t i, std::span<const unsigned char> digest) {
    Lane& lane = lanes_[i];
    // The text HashInput renders for the slot alone.
    std::string text(1, '0');
    AppendDigestGroups(text, digest);
    lane.busy = false;
    --active_;
    done_(lane.id, std::move(text));
  }

  CHashManager& engine_;
  const InputHashed& done_;
  typename Kernel::States states_;
  Lane lanes_[Kernel::kLanes];
  std::size_t active_ = 0;
  const std::unique_ptr<unsigned char[]> buffers_;
};

// The lanes for each engine that has them on this CPU.
class AllLanes {
 public:
  AllLanes(CHashManager& engine, const InputHashed& done)
      : md5_(engine, done), sha1_(engine, done), sha256_(engine, done), sha512_(engine, done) {}

  bool Idle() const { return md5_.Idle() && sha1_.Idle() && sha256_.Idle() && sha512_.Idle(); }

  // Whether `input` may be hashed in lanes.
  static bool Suits(const QueuedInput& input) {
    if (input.file.size() > kLanesUpTo) return false;
    switch (EngineOf(input.slot)) {
      case Engine::kMd5:
        return WordKernel<Engine::kMd5>::Available();
      case Engine::kSha1:
        return WordKernel<Engine::kSha1>::Available();
      case Engine::kSha256:
        return WordKernel<Engine::kSha256>::Available();
      case Engine::kSha384:
      case Engine::kSha512:
        return Sha512Kernel::Available();
      default:
        return false;
    }
  }

  // Visits the lanes where `input` is hashed; false when it is hashed alone.
  template <class Visit>
  bool WithLanesFor(const QueuedInput& input, Visit&& visit) {
    if (!Suits(input)) return false;
    switch (EngineOf(input.slot)) {
      case Engine::kMd5: visit(md5_); break;
      case Engine::kSha1: visit(sha1_); break;
      case Engine::kSha256: visit(sha256_); break;
      default: visit(sha512_); break;
    }
    return true;
  }

  // Lanes::HandOffOneIfFew on the first set where it does something.
  bool HandOffOneIfFew() {
    return md5_.HandOffOneIfFew() || sha1_.HandOffOneIfFew() || sha256_.HandOffOneIfFew() ||
           sha512_.HandOffOneIfFew();
  }

  void Advance() {
    if (!md5_.Idle()) md5_.Advance();
    if (!sha1_.Idle()) sha1_.Advance();
    if (!sha256_.Idle()) sha256_.Advance();
    if (!sha512_.Idle()) sha512_.Advance();
  }

 private:
  Lanes<WordKernel<Engine::kMd5>> md5_;
  Lanes<WordKernel<Engine::kSha1>> sha1_;
  Lanes<WordKernel<Engine::kSha256>> sha256_;
  Lanes<Sha512Kernel> sha512_;
};

}  // namespace

void HashSideBySide(CHashManager& engine, const NextInput& next, const InputHashed& done) {
  AllLanes lanes(engine, done);
  // An input whose lanes are all taken waits here for the next free one.
  std::optional<QueuedInput> waiting;
  for (;;) {
    for (;;) {
      if (!waiting) waiting = next(lanes.Idle());
      if (!waiting) break;
      bool started = true;
      const bool inLanes = lanes.WithLanesFor(*waiting, [&](auto& set) {
        started = set.HasFreeLane();
        if (started) set.Start(std::move(*waiting));
      });
      if (!inLanes) HashAlone(engine, *waiting, done);
      if (!started) break;
      waiting.reset();
    }
    if (lanes.Idle() && !waiting) return;
    // With no input to fill them, lanes too few to pay (a file begun alone among them, the
    // last files of a run) hand their files on to be hashed one at a time.
    if (!waiting && lanes.HandOffOneIfFew()) continue;
    lanes.Advance();
  }
}

}  // namespace velmora
