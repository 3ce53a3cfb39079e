// SPDX-License-Identifier: Apache-2.0
// The MD5, SHA-1 and SHA-256 lanes on AVX-512: one vector of sixteen lanes.
#include "checksum/lane_isa.h"

#define VELMORA_LANES_TARGET VELMORA_TARGET_AVX512
#define VELMORA_LANES_OPS Avx512Words32
#define VELMORA_LANES_FUNCTION CompressAvx512
#include "checksum/word_lanes_code.h"
