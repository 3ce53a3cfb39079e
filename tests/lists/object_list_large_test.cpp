// SPDX-License-Identifier: Apache-2.0
// Object lists too large to hold their whole parsed tree: read in pieces, on one thread
// or several, they give the same records, the same errors and the same ignored entries as
// a list read whole, and a raised abort flag ends the reading with no records.
#include "lists/object_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <pugixml.hpp>

#include "platform/code_page.h"

namespace velmora {
namespace {

constexpr std::size_t kEntries = 3000;  // about 600 KB: many pieces

// Pieces parsed on the calling thread, and by more workers than the pieces go round.
constexpr unsigned kWorkerCounts[] = {1, 8};

// Entry `i`: a new directory every 100 entries, and now and then a name that the parser
// changes (a reference, a tab) or that is not ASCII, so texts come from either store.
vtvitem Expected(std::size_t i) {
  vtvitem item;
  item.path = "/srv/data/d" + std::to_string(i / 100) + "/";
  item.name = "f" + std::to_string(i);
  if (i % 7 == 3) item.name += " R&D x";
  if (i % 11 == 5) item.name += platform::Utf8ToAnsi("\xC3\xA9");
  item.size = static_cast<std::int64_t>(i) * 3 - 1;
  item.hash = std::string(64, "0123456789abcdef"[i % 16]);
  item.alg = static_cast<std::int16_t>(i % 16);
  item.obj = i % 13 == 0;
  return item;
}

std::string NameInXml(std::size_t i) {
  std::string name = "f" + std::to_string(i);
  if (i % 7 == 3) name += " R&amp;D\tx";
  if (i % 11 == 5) name += "\xC3\xA9";
  return name;
}

// The list of kEntries entries; `entry(i)` may replace the text of entry i. An ignored
// entry, a comment and a nested element come between the entries now and then.
template <class Replace>
std::string LargeList(Replace&& entry) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<objects>\n";
  for (std::size_t i = 0; i < kEntries; ++i) {
    const vtvitem e = Expected(i);
    std::string text = "  <object check=\"1\" hash=\"" + e.hash + "\" name=\"" + NameInXml(i) + "\" path=\"" +
                       e.path + "\" size=\"" + std::to_string(e.size) + "\" alg=\"" + std::to_string(e.alg) +
                       "\" obj=\"" + (e.obj ? "1" : "0") + "\" />\n";
    if (i % 500 == 250) text += "  <!-- a note with <tags> and \"quotes' -->\n  <skip check=\"0\"><in a='>'/></skip>\n";
    xml += entry(i, text);
  }
  return xml + "</objects>\n";
}

std::string LargeList() {
  return LargeList([](std::size_t, const std::string& text) { return text; });
}

std::vector<vtvitem> AllExpected() {
  std::vector<vtvitem> items;
  for (std::size_t i = 0; i < kEntries; ++i) items.push_back(Expected(i));
  return items;
}

std::vector<vtvitem> Records(const ObjectItems& items) { return {items.begin(), items.end()}; }

TEST(ObjectListLargeTest, PiecesGiveEveryRecordInOrderThroughBothReaders) {
  const std::string xml = LargeList();
  std::vector<vtvitem> read, ignored;
  ASSERT_TRUE(ReadObjectItems(xml, read, &ignored));
  EXPECT_EQ(read, AllExpected());
  EXPECT_EQ(ignored.size(), kEntries / 500);

  for (const unsigned workers : kWorkerCounts) {
    ObjectItems compact;
    std::vector<vtvitem> compactIgnored;
    ASSERT_TRUE(ReadObjectItems(std::string(xml), compact, &compactIgnored, nullptr, workers));
    ASSERT_EQ(compact.size(), kEntries);
    EXPECT_EQ(Records(compact), AllExpected()) << workers;
    EXPECT_EQ(compactIgnored, ignored) << workers;
    compact.clear();
    EXPECT_TRUE(compact.empty());
  }
}

// A list in a code page the parser does not read is converted first, then cut the same.
TEST(ObjectListLargeTest, ConvertedListIsReadInPiecesToo) {
  std::string xml = LargeList([](std::size_t i, const std::string& text) {
    return i % 11 == 5 ? text.substr(0, text.find("\xC3\xA9")) + "\xE9" + text.substr(text.find("\xC3\xA9") + 2)
                       : text;
  });
  xml.replace(xml.find("UTF-8"), 5, "windows-1252");
  for (const unsigned workers : kWorkerCounts) {
    ObjectItems items;
    ASSERT_TRUE(ReadObjectItems(std::string(xml), items, nullptr, nullptr, workers));
    EXPECT_EQ(Records(items), AllExpected()) << workers;
  }
}

// The error the parser gives for the whole document, as ReadObjectItems words it.
std::string WholeDocumentError(const std::string& xml) {
  pugi::xml_document document;
  const pugi::xml_parse_result parsed = document.load_buffer(xml.data(), xml.size());
  return std::string("object list is not well-formed XML: ") + parsed.description() + " at byte " +
         std::to_string(parsed.offset);
}

TEST(ObjectListLargeTest, ErrorsAreThoseOfTheWholeDocument) {
  struct Case {
    const char* what;
    std::string xml;
    std::string error;  // empty: the parser's own for the whole document
  };
  const auto broken = [](std::size_t at, std::string_view replacement) {
    return LargeList([=](std::size_t i, const std::string& text) { return i == at ? std::string(replacement) : text; });
  };
  const Case cases[] = {
      {"unclosed element in a middle piece", broken(1500, "  <object check=\"1\">\n"), ""},
      {"mismatched end tag", broken(2000, "  <a></b>\n"), ""},
      {"quote never closed", broken(2999, "  <object name=\"x />\n"), ""},
      {"a value that does not convert early, a broken tag late",
       LargeList([](std::size_t i, const std::string& text) {
         return i == 10 ? "<o name=\"n\" path=\"p\" size=\"big\" hash=\"h\" alg=\"2\" obj=\"0\"/>"
                : i == 2900 ? std::string("<o <>") : text;
       }),
       ""},
      {"a value that does not convert in the last piece",
       broken(2999, "<o name=\"n\" path=\"p\" size=\"1\" hash=\"h\" alg=\"99999\" obj=\"0\"/>"),
       "object list entry 3006: attribute \"alg\" value \"99999\" is not a signed 16-bit integer"},
      {"content after the root", LargeList() + "<more/>", ""},
  };
  for (const Case& c : cases) {
    const std::string expected = c.error.empty() ? WholeDocumentError(c.xml) : c.error;
    std::vector<vtvitem> read, ignored;
    const auto status = ReadObjectItems(c.xml, read, &ignored);
    if (c.what == std::string_view("content after the root")) {
      // The parser takes content after the root; so do the pieces.
      ASSERT_TRUE(status) << status.error().message;
      EXPECT_EQ(read.size(), kEntries);
      continue;
    }
    ASSERT_FALSE(status) << c.what;
    EXPECT_EQ(status.error().message, expected) << c.what;
    EXPECT_TRUE(read.empty() && ignored.empty()) << c.what;

    for (const unsigned workers : kWorkerCounts) {
      ObjectItems compact;
      const auto compactStatus = ReadObjectItems(std::string(c.xml), compact, &ignored, nullptr, workers);
      ASSERT_FALSE(compactStatus) << c.what;
      EXPECT_EQ(compactStatus.error().message, expected) << c.what << ", " << workers << " workers";
      EXPECT_TRUE(compact.empty() && ignored.empty()) << c.what;
    }
  }
}

TEST(ObjectListLargeTest, RaisedAbortFlagStopsTheReadingWithNoRecords) {
  const std::string xml = LargeList();
  const std::atomic<bool> raised{true};
  ObjectItems items;
  std::vector<vtvitem> ignored;
  const auto stopped = ReadObjectItems(std::string(xml), items, &ignored, &raised);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, kObjectListReadingStopped);
  EXPECT_TRUE(items.empty() && ignored.empty());

  // Raised at any moment of the reading: all records or none, never a part.
  for (int round = 0; round < 20; ++round) {
    std::atomic<bool> abort{false};
    std::jthread raiser([&] {
      for (int spin = 0; spin < round * 2000; ++spin) std::this_thread::yield();
      abort = true;
    });
    const auto status = ReadObjectItems(std::string(xml), items, &ignored, &abort, kWorkerCounts[round % 2]);
    if (status) {
      EXPECT_EQ(items.size(), kEntries);
    } else {
      EXPECT_EQ(status.error().code, kObjectListReadingStopped);
      EXPECT_TRUE(items.empty() && ignored.empty());
    }
  }
}

}  // namespace
}  // namespace velmora
