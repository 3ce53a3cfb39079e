// SPDX-License-Identifier: Apache-2.0
#include "taskmanager/task_entries.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace velmora::taskmanager {
namespace {

// Entries A, B, C, D (as many as `count`); every second one unchecked so that a move
// that loses the check mark shows.
TaskEntries Letters(std::size_t count, const std::set<char>& selected) {
  TaskEntries list;
  for (std::size_t i = 0; i < count; ++i) {
    const char letter = static_cast<char>('A' + i);
    // Day and hour differ per entry too: A gets 0 and 3, D gets 3 and 6.
    list.Append({std::string(1, letter), std::string("/lists/") + letter + ".xml", 1,
                 static_cast<std::int16_t>(i), static_cast<std::int16_t>(i + 3)},
                i % 2 == 0);
    list.At(i).selected = selected.contains(letter);
  }
  return list;
}

// The list rebuilt in `order` from the original entries: what a move must give.
std::vector<ListEntry> Reordered(const TaskEntries& original, const std::string& order) {
  std::vector<ListEntry> out;
  // Each letter is an index into the original, so ACBD takes entries 0, 2, 1 and 3.
  for (char letter : order) out.push_back(original.At(static_cast<std::size_t>(letter - 'A')));
  return out;
}

struct MoveCase {
  const char* what;
  bool down;
  std::size_t count;
  std::set<char> selected;
  const char* expected;
};

// The two directions are not symmetrical: down on the last entry wraps to the top, giving DABC,
// while up on the first entry does nothing. With B and D selected, only B moves.
TEST(TaskEntriesTest, UpAndDownMoveOnlyTheFirstSelectedEntry) {
  const MoveCase cases[] = {
      {"down in the middle", true, 4, {'B'}, "ACBD"},
      {"down on the last wraps to the top", true, 4, {'D'}, "DABC"},
      {"down with second and fourth selected", true, 4, {'B', 'D'}, "ACBD"},
      {"down with nothing selected", true, 4, {}, "ABCD"},
      {"down with a single entry", true, 1, {'A'}, "A"},
      {"down on the last of two", true, 2, {'B'}, "BA"},
      {"up in the middle", false, 4, {'C'}, "ACBD"},
      {"up on the first stays", false, 4, {'A'}, "ABCD"},
      {"up with first and third selected", false, 4, {'A', 'C'}, "ABCD"},
      {"up with second and fourth selected", false, 4, {'B', 'D'}, "BACD"},
      {"up with nothing selected", false, 4, {}, "ABCD"},
      {"up with a single entry", false, 1, {'A'}, "A"},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(c.what);
    TaskEntries list = Letters(c.count, c.selected);
    const TaskEntries original = list;
    if (c.down)
      list.MoveFirstSelectedDown();
    else
      list.MoveFirstSelectedUp();
    // Whole entries are compared: the moved one keeps its task, check and selection.
    EXPECT_EQ(list.Entries(), Reordered(original, c.expected));
  }
}

// C and D are neighbours, which would expose a removal loop that skips the entry after each one it
// erases.
TEST(TaskEntriesTest, DeleteRemovesEverySelectedEntry) {
  TaskEntries list = Letters(4, {'A', 'C', 'D'});
  const TaskEntries original = list;
  list.DeleteSelected();
  EXPECT_EQ(list.Entries(), Reordered(original, "B"));

  list.DeleteSelected();  // nothing selected now
  EXPECT_EQ(list.Count(), 1u);
}

TEST(TaskEntriesTest, FileOrderFollowsDisplayOrderAndLoadingSelectsNothing) {
  TaskEntries list = Letters(3, {'C'});
  // Gives A, C, B. C was created checked and B unchecked, so the marks below show that they moved
  // along with their entries.
  list.MoveFirstSelectedUp();
  const std::vector<TaskEntry> saved = list.ToTaskEntries();
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[1].task.name, "C");
  EXPECT_TRUE(saved[1].checked);
  EXPECT_FALSE(saved[2].checked);

  TaskEntries reloaded;
  reloaded.Assign(saved);
  EXPECT_EQ(reloaded.ToTaskEntries(), saved);
  // The saved form carries no selection, so C is no longer selected after the round trip.
  EXPECT_FALSE(reloaded.FirstSelected().has_value());
}

}  // namespace
}  // namespace velmora::taskmanager
