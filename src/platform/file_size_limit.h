// SPDX-License-Identifier: Apache-2.0
#pragma once
// The file size limit as an error of the write that meets it. On POSIX a write beyond
// RLIMIT_FSIZE otherwise ends the process with SIGXFSZ, before it can remove what it
// staged or say which file could not be written.
namespace velmora::platform {

// From this call on, a write beyond the limit fails (EFBIG, "File too large") and every
// writer reports it as its error naming the file. POSIX: SIGXFSZ is ignored; Windows has
// no such signal and nothing is done. Every program that runs on POSIX calls it first
// thing in main.
void FailWritesBeyondFileSizeLimit();

}  // namespace velmora::platform
