// SPDX-License-Identifier: Apache-2.0
#pragma once
// The instruction sets the vector lanes run on, the fastest first, and whether this CPU
// and system run them (the registers saved by the system, as the CPU's own flags say).
#include <cstdint>

namespace velmora {

// AVX-512 is F with BW (byte shuffles); AVX2 is the 256-bit integer set. Code for one
// is marked with its VELMORA_TARGET_ macro and runs only where CpuRuns says so.
enum class LaneIsa : std::uint8_t { kAvx512, kAvx2 };

#define VELMORA_TARGET_AVX512 __attribute__((target("avx512f,avx512bw")))
#define VELMORA_TARGET_AVX2 __attribute__((target("avx2")))

inline bool CpuRuns(LaneIsa isa) {
#if defined(__x86_64__)
  static const bool avx512 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0;
  }();
  static const bool avx2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return isa == LaneIsa::kAvx512 ? avx512 : avx2;
#else
  (void)isa;
  return false;
#endif
}

}  // namespace velmora
