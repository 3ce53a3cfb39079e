// SPDX-License-Identifier: Apache-2.0
// How long a sealed object list takes to be read and how soon a raised abort flag ends
// its reading: the seal check over the list's bytes (which runs whole), the reading into
// ObjectItems, and for stops raised at moments spread over the reading, the time from
// the raise to the reading's return. A benchmark, not a test.
//
// usage: velmora_list_stop_bench LIST KEY_FILE [ROUNDS]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "checksum/hash_manager.h"
#include "lists/object_list.h"
#include "shared/seal.h"
#include "shared/seal_key.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration span) { return std::chrono::duration<double>(span).count(); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: velmora_list_stop_bench LIST KEY_FILE [ROUNDS]\n");
    return 64;
  }
  const std::string list = argv[1];
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 8;
  const auto key = velmora::LoadSealKey(std::string(argv[2]), ".");
  if (!key) {
    std::fprintf(stderr, "velmora_list_stop_bench: %s\n", key.error().message.c_str());
    return 1;
  }
  velmora::CHashManager hasher;
  auto start = Clock::now();
  velmora::SealedFile sealed = velmora::ReadSealedFile(hasher, list, *key);
  const double sealSeconds = Seconds(Clock::now() - start);
  if (!sealed.Matches()) {
    std::fprintf(stderr, "velmora_list_stop_bench: %s does not verify with its seal\n", list.c_str());
    return 1;
  }

  velmora::ObjectItems items;
  start = Clock::now();
  if (auto read = velmora::ReadObjectItems(std::string(sealed.content), items); !read) {
    std::fprintf(stderr, "velmora_list_stop_bench: %s\n", read.error().message.c_str());
    return 1;
  }
  const double readSeconds = Seconds(Clock::now() - start);
  const std::size_t entries = items.size();
  items.clear();

  // Stops raised at moments spread over the reading; the copy of the bytes is made
  // before the clock starts, as the service hands its bytes over without one.
  double worst = 0;
  for (int round = 0; round < rounds; ++round) {
    std::string bytes = sealed.content;
    std::atomic<bool> abort{false};
    const auto delay = std::chrono::duration<double>(readSeconds * (round + 0.5) / rounds);
    Clock::time_point raised;
    std::jthread raiser([&] {
      std::this_thread::sleep_for(delay);
      raised = Clock::now();
      abort = true;
    });
    const auto status = velmora::ReadObjectItems(std::move(bytes), items, nullptr, &abort);
    const Clock::time_point returned = Clock::now();
    raiser.join();
    if (!status && returned > raised) worst = std::max(worst, Seconds(returned - raised));
  }
  std::printf("entries %zu  seal check %.3f s  reading %.3f s  stop during the reading: at most %.4f s after the raise\n",
              entries, sealSeconds, readSeconds, worst);
  return 0;
}
