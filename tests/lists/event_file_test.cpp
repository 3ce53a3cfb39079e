// SPDX-License-Identifier: Apache-2.0
// The event file on real files: every line one whole record, the numbers without gap in
// the order of the lines, rotation between records at the limit with the oldest files
// dropped, and the numbers going on after a reopen, a torn last line or a rotation that a
// crash ended before the next record.
#include "lists/event_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/files.h"
#include "support/fixed_clock.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FixedClock;
using testing::ReadBytes;
using testing::TempDir;

// The file's lines, each without its LF; `torn` receives what follows the last LF.
std::vector<std::string> Lines(const std::string& file, std::string* torn = nullptr) {
  const std::string bytes = ReadBytes(file);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = bytes.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(bytes.substr(start, end - start));
  if (torn != nullptr) *torn = bytes.substr(start);
  return lines;
}

// The event.sequence of each line, which must all be whole records.
std::vector<std::uint64_t> Sequences(const std::string& file) {
  std::string torn;
  std::vector<std::uint64_t> sequences;
  for (const std::string& line : Lines(file, &torn)) {
    const json record = json::parse(line, nullptr, false);
    EXPECT_TRUE(record.is_object()) << file << ": " << line;
    if (record.is_object()) sequences.push_back(record.at("event").at("sequence").get<std::uint64_t>());
  }
  EXPECT_EQ(torn, "") << file;
  return sequences;
}

json Notice(std::size_t padding = 0) {
  return EcsNoticeEvent(ServiceNotice::Gap, std::string(padding, 'x'), {.list = "/srv/lists/system.xml"});
}

class EventFileTest : public ::testing::Test {
 public:
  std::string Name(int generation = 0) const {
    return dir_.File(generation == 0 ? "vl_events.json" : "vl_events.json." + std::to_string(generation));
  }

 protected:
  TempDir dir_;
  FixedClock clock_{{2026, 12, 31, 7, 0, 0, 0, 4}};
};

TEST_F(EventFileTest, RecordsAreStampedLinesNumberedFromOne) {
  EventFile events(clock_, "host-7");
  ASSERT_TRUE(events.Open(Name(), 1 << 20, 5));
  for (int i = 0; i < 3; ++i) events.Write(Notice());
  EXPECT_EQ(events.LastSequence(), 3u);
  EXPECT_EQ(Sequences(Name()), (std::vector<std::uint64_t>{1, 2, 3}));
  const json first = json::parse(Lines(Name()).front());
  EXPECT_EQ(first.at("host").at("name"), "host-7");
  EXPECT_EQ(first.at("event").at("action"), "gap");
  EXPECT_TRUE(first.at("@timestamp").get<std::string>().ends_with("Z"));
  // Closed: nothing is written, and the number stays.
  events.Close();
  events.Write(Notice());
  EXPECT_EQ(Sequences(Name()).size(), 3u);
}

TEST_F(EventFileTest, RotatesBetweenRecordsAndKeepsFiveFiles) {
  constexpr std::uint64_t kLimit = 2000;
  EventFile events(clock_, "host-7");
  ASSERT_TRUE(events.Open(Name(), kLimit, 5));
  // Records of different lengths, so that the limit falls inside one now and then, and
  // one longer than the limit, which takes a file of its own.
  for (std::size_t i = 0; i < 120; ++i) events.Write(Notice(i == 60 ? 3000 : (i * 37) % 400));
  ASSERT_EQ(events.LastSequence(), 120u);

  EXPECT_FALSE(fs::exists(Name(5)));
  std::vector<std::uint64_t> all;
  for (int generation = 4; generation >= 0; --generation) {
    ASSERT_TRUE(fs::exists(Name(generation))) << generation;
    const std::vector<std::uint64_t> sequences = Sequences(Name(generation));
    ASSERT_FALSE(sequences.empty()) << generation;
    if (sequences.size() > 1) {
      EXPECT_LE(fs::file_size(Name(generation)), kLimit) << generation;
    }
    all.insert(all.end(), sequences.begin(), sequences.end());
  }
  // The oldest files went; what is kept runs without gap up to the last record.
  EXPECT_GT(all.front(), 1u);
  for (std::size_t i = 1; i < all.size(); ++i) ASSERT_EQ(all[i], all[i - 1] + 1) << i;
  EXPECT_EQ(all.back(), 120u);
}

TEST_F(EventFileTest, NumbersGoOnAfterAReopen) {
  struct Case {
    const char* what;
    std::function<void(const EventFileTest&)> crash;  // what happened to the files while closed
    std::uint64_t next;
  };
  const Case cases[] = {
      {"closed in order", [](const EventFileTest&) {}, 4},
      {"the last record cut short by a crash",
       [](const EventFileTest& test) {
         std::ofstream(test.Name(), std::ios::binary | std::ios::app) << "{\"event\":{\"sequence\":4,\"act";
       },
       4},
      {"a crash after the rotation, before the next record",
       [](const EventFileTest& test) { fs::rename(test.Name(), test.Name(1)); }, 4},
      {"a line that is no record at the end",
       [](const EventFileTest& test) { std::ofstream(test.Name(), std::ios::binary | std::ios::app) << "garbage\n"; },
       4},
      {"every file removed", [](const EventFileTest& test) { fs::remove(test.Name()); }, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int generation = 0; generation <= 1; ++generation) fs::remove(Name(generation));
    {
      EventFile events(clock_, "host-7");
      ASSERT_TRUE(events.Open(Name(), 1 << 20, 5));
      for (int i = 0; i < 3; ++i) events.Write(Notice());
    }
    c.crash(*this);
    EventFile events(clock_, "host-7");
    ASSERT_TRUE(events.Open(Name(), 1 << 20, 5));
    EXPECT_EQ(events.LastSequence(), c.next - 1);
    events.Write(Notice());
    // The new record stands on a line of its own, after whatever the crash left.
    const std::vector<std::string> lines = Lines(Name());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(json::parse(lines.back()).at("event").at("sequence"), c.next);
  }
}

TEST_F(EventFileTest, ARecordLongerThanTheFirstLookIsFound) {
  {
    EventFile events(clock_, "host-7");
    ASSERT_TRUE(events.Open(Name(), 1 << 24, 5));
    events.Write(Notice());
    events.Write(Notice(300 * 1024));
  }
  EventFile events(clock_, "host-7");
  ASSERT_TRUE(events.Open(Name(), 1 << 24, 5));
  EXPECT_EQ(events.LastSequence(), 2u);
}

TEST_F(EventFileTest, WritersOnSeveralThreadsGiveLinesInTheOrderOfTheirNumbers) {
  EventFile events(clock_, "host-7");
  ASSERT_TRUE(events.Open(Name(), 1 << 24, 5));
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t)
    writers.emplace_back([&] {
      for (int i = 0; i < 250; ++i) events.Write(Notice(static_cast<std::size_t>(i)));
    });
  for (std::thread& writer : writers) writer.join();
  const std::vector<std::uint64_t> sequences = Sequences(Name());
  ASSERT_EQ(sequences.size(), 1000u);
  for (std::size_t i = 0; i < sequences.size(); ++i) ASSERT_EQ(sequences[i], i + 1);
}

// What a real-time check tells its observer, in the order the watch tells it: the list as
// the check begins, the writers before a restored object's match, a gap for each list.
TEST_F(EventFileTest, TheRecorderWritesWhatTheChecksFind) {
  EventFile events(clock_, "host-7");
  ASSERT_TRUE(events.Open(Name(), 1 << 20, 5));
  EventRecorder recorder(events, "", "");
  vtvitem item;
  item.path = "/srv/data/";
  item.name = "a.txt";
  item.alg = 7;
  item.hash = "0" + std::string(32 * 3, ' ');
  recorder.CheckBegins({"/srv/lists/one.xml", "the task One"});
  recorder.ChangedBy(item, {{4242, "sed", 1000}});
  recorder.ObjectChecked({item, ObjectStatus::Matched, item.hash});
  recorder.Restored(item);
  recorder.ObjectChecked({item, ObjectStatus::Changed, item.hash});
  recorder.CheckBegins({"/srv/lists/two.xml", "the task Two"});
  recorder.Gap({"/srv/lists/one.xml", "/srv/lists/two.xml"}, "Changes may have been missed");
  std::vector<json> records;
  for (const std::string& line : Lines(Name())) records.push_back(json::parse(line));
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0]["event"]["action"], "restored");
  EXPECT_EQ(records[0]["process"]["pid"], 4242);
  EXPECT_EQ(records[0]["velmora"]["list"], "/srv/lists/one.xml");
  EXPECT_EQ(records[1]["event"]["action"], "changed");
  EXPECT_FALSE(records[1].contains("process")) << records[1].dump();
  for (int i : {2, 3}) EXPECT_EQ(records[i]["event"]["action"], "gap");
  EXPECT_EQ(records[2]["velmora"]["list"], "/srv/lists/one.xml");
  EXPECT_EQ(records[3]["velmora"]["list"], "/srv/lists/two.xml");
}

TEST_F(EventFileTest, AFileThatCannotBeOpenedIsAnErrorAndNothingIsWritten) {
  fs::create_directory(Name());
  EventFile events(clock_, "host-7");
  EXPECT_FALSE(events.Open(Name(), 1 << 20, 5));
  EXPECT_FALSE(events.IsOpen());
  events.Write(Notice());
  EXPECT_EQ(events.LastSequence(), 0u);
}

}  // namespace
}  // namespace velmora
