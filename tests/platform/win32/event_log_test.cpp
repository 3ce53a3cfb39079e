// SPDX-License-Identifier: Apache-2.0
// The event log backend and the message table that the service program carries.
#include <gtest/gtest.h>

#include <string>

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

  // Stored as UTF-16: the entry of message 1 carries the Unicode flag and its wide text.
  HRSRC found = FindResourceA(nullptr, MAKEINTRESOURCEA(1), reinterpret_cast<LPCSTR>(RT_MESSAGETABLE));
  ASSERT_NE(found, nullptr);
  const auto* table = static_cast<const MESSAGE_RESOURCE_DATA*>(LockResource(LoadResource(nullptr, found)));
  ASSERT_NE(table, nullptr);
  ASSERT_EQ(table->NumberOfBlocks, 1u);
  EXPECT_EQ(table->Blocks[0].LowId, 1u);
  EXPECT_EQ(table->Blocks[0].HighId, 1u);
  const auto* entry = reinterpret_cast<const MESSAGE_RESOURCE_ENTRY*>(
      reinterpret_cast<const char*>(table) + table->Blocks[0].OffsetToEntries);
  EXPECT_EQ(entry->Flags, MESSAGE_RESOURCE_UNICODE);
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(entry->Text)), L" %1\r\n");
}

}  // namespace
}  // namespace velmora::platform
