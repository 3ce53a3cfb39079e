// SPDX-License-Identifier: Apache-2.0
#pragma once
// <immintrin.h> for the files of vector lanes. GCC 12's rotate intrinsics start from a
// deliberately undefined vector that it then warns of (every lane of their results is
// defined), so those warnings are off in the files that include this, and only there.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
