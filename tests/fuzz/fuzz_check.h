// SPDX-License-Identifier: Apache-2.0
#pragma once
// A property a fuzz target checks: when it fails the input is a finding, so the process
// aborts after saying which property failed, and libFuzzer saves the input.
#include <cstdio>
#include <cstdlib>

#define VELMORA_FUZZ_CHECK(condition)                                                   \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: property failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (false)
