#include "install/component_driver.h"

#include <gtest/gtest.h>

namespace {

// Entries at or past the count are absent, the one at the count included; a length of 0
// is not present.
TEST(SubImageAt, TableBound) {
  SubImageEntry entries[4] = {};
  entries[0].FileLength = 10;
  entries[2].FileLength = 10;
  SubImageTable table{3, entries};
  struct Case {
    int index;
    const SubImageEntry* entry;
    int present;
  } cases[] = {
      {0, &entries[0], 1}, {1, &entries[1], 0}, {2, &entries[2], 1},
      {3, nullptr, 0},     {4, nullptr, 0},     {-1, nullptr, 0},
  };
  entries[3].FileLength = 10;  // one past the table: must never be read
  for (const Case& c : cases) {
    EXPECT_EQ(UPDATE_SubImageAt(&table, c.index), c.entry) << c.index;
    EXPECT_EQ(UPDATE_EntryPresent(&table, c.index), c.present) << c.index;
  }
  EXPECT_EQ(UPDATE_SubImageAt(nullptr, 0), nullptr);
}

}  // namespace
