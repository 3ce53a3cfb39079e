// SPDX-License-Identifier: Apache-2.0
// The MD5, SHA-1 and SHA-256 lanes on AVX2: two vectors of eight lanes, stepped together.
#include "checksum/lane_isa.h"

#define VELMORA_LANES_TARGET VELMORA_TARGET_AVX2
#define VELMORA_LANES_OPS Avx2WordPairs32
#define VELMORA_LANES_FUNCTION CompressAvx2
#include "checksum/word_lanes_code.h"
