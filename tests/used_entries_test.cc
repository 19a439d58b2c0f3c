#include "install/used_entries.h"

#include <gtest/gtest.h>

#include <vector>

#include "board/board_profile.h"
#include "package/update_request.h"

namespace {

// Which positions a request reads on the selected board (boot loader 0, configuration 2,
// kernel 3, program 4, web plug-in 5, tool 8, customization archive 10, tvconfig 11).
TEST(UsedEntries, ByRequest) {
  ASSERT_EQ(UPDATE_SelectBoard(), 0);
  struct Case {
    const char* what;
    uint32_t update_type;
    uint32_t count;       // table entries
    bool tool;            // entry 8 has a length
    bool custom;          // entry 10 has a length
    std::vector<int> used;
    int empty = -1;       // a further entry of length 0
  } cases[] = {
      {"all, installing by itself", COMP_ALL, 12, true, true, {3, 4, 11, 5, 10}},
      {"all, first stage with a tool", COMP_ALL | COMP_HANDOVER, 12, true, true, {3, 4, 11, 5, 10, 8}},
      {"all, first stage, no tool", COMP_ALL | COMP_HANDOVER, 12, false, true, {3, 4, 11, 5, 10}},
      {"all, no archive", COMP_ALL, 12, true, false, {3, 4, 11, 5}},
      {"all, table ends before the archive", COMP_ALL | COMP_HANDOVER, 10, true, true, {3, 4, 5, 8}},
      {"boot loader alone loads no archive", COMP_UBOOT, 12, true, true, {0}},
      {"boot loader, first stage", COMP_UBOOT | COMP_HANDOVER, 12, true, true, {0, 8}},
      {"all and boot loader", COMP_ALL | COMP_UBOOT, 12, false, true, {3, 4, 11, 5, 0, 10}},
      {"configuration", COMP_CONFIG, 12, false, true, {2, 10}},
      {"program and kernel", COMP_PROGRAM | COMP_UIMAGE, 5, false, false, {3, 4}},
      // Absent entries are the passes' business: past the table, or of length 0.
      {"table ends before kernel and program", COMP_PROGRAM | COMP_UIMAGE, 3, false, false, {}},
      {"all, table of 9: no tvconfig", COMP_ALL, 9, false, false, {3, 4, 5}},
      {"all, kernel of length 0", COMP_ALL, 12, false, false, {4, 11, 5}, 3},
      {"slave kernel: no row on this board", COMP_SLAVE_KERNEL, 12, false, true, {10}},
      {"nothing selected", 0, 12, true, true, {}},
  };
  for (const Case& c : cases) {
    std::vector<SubImageEntry> entries(c.count);
    for (SubImageEntry& e : entries) e.FileLength = 100;
    if (c.count > 4) entries[4].FileLength = -1;  // present, however bad: the check refuses it
    if (c.count > 8) entries[8].FileLength = c.tool ? 100 : 0;
    if (c.count > 10) entries[10].FileLength = c.custom ? 100 : 0;
    if (c.empty >= 0) entries[c.empty].FileLength = 0;
    SubImageTable table{c.count, entries.data()};
    int indices[MAX_USED_ENTRIES];
    const int n = UPDATE_UsedEntries(c.update_type, &table, indices);
    EXPECT_EQ(std::vector<int>(indices, indices + n), c.used) << c.what;
  }
}

// Whether every step the request writes finds its entry: in the table and with a length.
// The web plug-in and the configuration, skipped when absent, are not required.
TEST(SelectedEntries, AbsentEntryOfAWrittenStepRefuses) {
  ASSERT_EQ(UPDATE_SelectBoard(), 0);
  struct Case {
    const char* what;
    uint32_t update_type;
    uint32_t count;   // table entries, all with a length
    int empty;        // an entry of length 0, or -1
    int result;
  } cases[] = {
      {"all, every entry", COMP_ALL, 12, -1, 0},
      {"all, kernel of length 0", COMP_ALL, 12, 3, -1},
      {"all, first stage, kernel of length 0", COMP_ALL | COMP_HANDOVER, 12, 3, -1},
      {"all, table ends before tvconfig", COMP_ALL, 11, -1, -1},
      {"all, web plug-in of length 0", COMP_ALL, 12, 5, 0},
      {"kernel alone, kernel of length 0", COMP_UIMAGE, 12, 3, -1},
      {"kernel alone, program of length 0", COMP_UIMAGE, 12, 4, 0},
      {"boot loader, entry 0 of length 0", COMP_UBOOT, 12, 0, -1},
      {"boot loader, first stage, entry 0 of length 0", COMP_UBOOT | COMP_HANDOVER, 12, 0, -1},
      {"boot loader, kernel of length 0", COMP_UBOOT, 12, 3, 0},
      {"all and boot loader, entry 0 of length 0", COMP_ALL | COMP_UBOOT, 12, 0, -1},
      {"configuration past a table of 2", COMP_CONFIG, 2, -1, 0},
      {"web plug-in past a table of 5", COMP_ACTIVEX, 5, -1, 0},
      {"program past a table of 4", COMP_PROGRAM, 4, -1, -1},
      {"tool and archive are not steps", COMP_ALL, 12, 8, 0},
      {"slave kernel: no row on this board", COMP_SLAVE_KERNEL, 1, -1, 0},
      {"nothing selected", 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<SubImageEntry> entries(c.count);
    for (SubImageEntry& e : entries) e.FileLength = 100;
    if (c.empty >= 0) entries[c.empty].FileLength = 0;
    SubImageTable table{c.count, entries.data()};
    EXPECT_EQ(UPDATE_CheckSelectedEntries(c.update_type, &table), c.result) << c.what;
  }
}

}  // namespace
