// SPDX-License-Identifier: Apache-2.0
// BackgroundWork on Win32: the thread's background processing mode, which lowers its CPU,
// I/O and memory priority together and keeps the old levels to return to.
#include "platform/background_work.h"

#include "platform/win32/win32_util.h"

namespace velmora::platform {
namespace {

// ERROR_THREAD_MODE_ALREADY_BACKGROUND, which the mingw-w64 headers do not name.
constexpr DWORD kAlreadyInBackground = 400;

}  // namespace

// The OS remembers the levels to return to; the object only marks the scope that began
// background mode and so must end it.
struct BackgroundWork::Saved {};

BackgroundWork::BackgroundWork() {
  if (SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN)) {
    saved_ = std::make_unique<Saved>();
    return;
  }
  const DWORD error = GetLastError();
  // An outer scope of this thread began it and ends it.
  if (error == kAlreadyInBackground) return;
  entered_ = win32::FailWith(error, "cannot put the thread into background mode");
}

BackgroundWork::~BackgroundWork() {
  if (saved_) SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
}

}  // namespace velmora::platform
