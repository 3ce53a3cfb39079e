// The event log backend and the message table that the service program carries.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "test_support.h"

namespace velmora::platform {
namespace {

TEST(Win32EventLogTest, RegisteredSourceReportsEveryEventType) {
  auto platform = CreatePlatform();
  auto source = platform->eventLog->RegisterSource(win32::testing::UniqueName("VelmoraTestSource"));
  ASSERT_TRUE(source) << source.error().message;
  for (EventType type : {EventType::Success, EventType::Error, EventType::Warning, EventType::Information}) {
    auto reported = (*source)->Report(type, 0, 1, {"Service start."});
    EXPECT_TRUE(reported) << reported.error().message;
  }
  EXPECT_TRUE((*source)->Report(EventType::Error, 0, 0, {}));
}

// This test program links the message table the way the service program does; the
// table's one message must render its insertion string after a blank, then CR LF.
TEST(Win32MessageTableTest, MessageOneIsTheInsertionStringAfterABlank) {
  char insertion[] = "Completion of the service.";
  char* arguments[] = {insertion};
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY,
      GetModuleHandleA(nullptr), 1, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<char*>(&text), 0, reinterpret_cast<va_list*>(arguments));
  ASSERT_GT(length, 0u) << "FormatMessageA failed: " << GetLastError();
  const std::string message(text, length);
  LocalFree(text);
  EXPECT_EQ(message, " Completion of the service.\r\n");

  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           GetModuleHandleA(nullptr), 2, 0, reinterpret_cast<char*>(&text), 0, nullptr),
            0u)
      << "the table holds message 1 only";
}

}  // namespace
}  // namespace velmora::platform
