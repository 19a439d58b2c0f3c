#include "install/write_plan.h"

#include <gtest/gtest.h>

#include <vector>

#include "board/board_profile.h"
#include "package/update_request.h"

namespace {

// Which positions a request reads on the selected board (boot loader 0, configuration 2,
// kernel 3, program 4, web plug-in 5, tool 8, customization archive 10, tvconfig 11).
TEST(WritePlan, EntriesByRequest) {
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
    WritePlan plan;
    UPDATE_MakeWritePlan(c.update_type, &table, &plan);
    const int n = UPDATE_PlanEntries(plan, indices);
    EXPECT_EQ(std::vector<int>(indices, indices + n), c.used) << c.what;
  }
}

// Whether every step the request writes finds its entry: in the table and with a length.
// The web plug-in and the configuration, skipped when absent, are not required.
TEST(WritePlan, AbsentEntryOfAWrittenStepRefuses) {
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
    WritePlan plan;
    UPDATE_MakeWritePlan(c.update_type, &table, &plan);
    EXPECT_EQ(UPDATE_CheckPlanEntries(plan), c.result) << c.what;
  }
}

// Each step carries what its write needs, so that the passes look nothing up: the
// entry itself, the device, the layout bound, the writer and the region digest.
TEST(WritePlan, StepsCarryEntryTargetWriterAndDigest) {
  ASSERT_EQ(UPDATE_SelectBoard(), 0);
  std::vector<SubImageEntry> entries(12);
  for (size_t i = 0; i < entries.size(); ++i) {
    entries[i].FileOffset = static_cast<int32_t>(4096 + 100 * i);
    entries[i].FileLength = 100;
  }
  SubImageTable table{12, entries.data()};
  WritePlan plan;
  UPDATE_MakeWritePlan(COMP_ALL | COMP_UBOOT, &table, &plan);
  PackageDigests digests;
  UPDATE_ClearDigests(&digests);
  int indices[MAX_USED_ENTRIES];
  const int n = UPDATE_PlanEntries(plan, indices);
  for (int i = 0; i < n; ++i) ASSERT_EQ(UPDATE_AddRegion(&digests, &table, indices[i]), 0);
  for (int i = 0; i < digests.RegionCount; ++i) digests.Regions[i].Complete = 1;
  UPDATE_AttachDigests(&plan, &digests);

  struct Row {
    SlotId slot;
    int index;
    const char* device;
    const char* writer;  // nullptr: none
  } rows[] = {
      {SLOT_UIMAGE, 3, "/dev/mtd4", "/usr/sbin/nandwrite"},
      {SLOT_PROGRAM, 4, "/dev/mtd5", "/usr/sbin/nandwrite"},
      {SLOT_TVCONFIG, 11, "/dev/mtd9", "/usr/sbin/ubiupdatevol"},
      {SLOT_ACTIVEX, 5, "/dev/mtd6", "/usr/sbin/nandwrite"},
      {SLOT_UBOOT, 0, "/dev/mtd1", "/usr/sbin/nandwrite_mboot"},
  };
  for (const Row& r : rows) {
    const PlanStep* step = UPDATE_PlanStepFor(plan, r.slot);
    ASSERT_NE(step, nullptr) << r.index;
    EXPECT_EQ(step->Entry, &entries[static_cast<size_t>(r.index)]) << r.index;
    EXPECT_STREQ(step->Device, r.device) << r.index;
    EXPECT_STREQ(step->Writer, r.writer) << r.index;
    ASSERT_NE(step->Digest, nullptr) << r.index;
    EXPECT_EQ(step->Digest->Offset, entries[static_cast<size_t>(r.index)].FileOffset) << r.index;
    EXPECT_NE(step->RowSize, 0u) << r.index;
  }
  // The configuration is cleared, not written: no writer, not in this run.
  EXPECT_EQ(UPDATE_PlanStepFor(plan, SLOT_CONFIG), nullptr);
  ASSERT_NE(plan.Custom.Digest, nullptr);
  EXPECT_EQ(plan.Custom.Entry, &entries[10]);
  EXPECT_EQ(plan.Tool.Entry, nullptr);  // no hand-over asked for
  EXPECT_FALSE(plan.HandsOver);
}

// What the passes copy into /tmp: the tool for the erase and the customization archive,
// nothing for a run that hands over (the packaged tool plans its own).
TEST(WritePlan, TmpBytes) {
  ASSERT_EQ(UPDATE_SelectBoard(), 0);
  struct Case {
    const char* what;
    uint32_t update_type;
    int32_t custom_length;
    uint64_t tool;
    uint64_t need;
  } cases[] = {
      {"all: tool and archive", COMP_ALL, 3000, 1000, 4000},
      {"all, tool in place", COMP_ALL, 3000, 0, 3000},
      {"all, no archive", COMP_ALL, 0, 1000, 1000},
      {"boot loader alone loads no archive", COMP_UBOOT, 3000, 1000, 1000},
      {"first stage that hands over", COMP_ALL | COMP_HANDOVER, 3000, 1000, 0},
  };
  for (const Case& c : cases) {
    std::vector<SubImageEntry> entries(12);
    for (SubImageEntry& e : entries) e.FileLength = 100;
    entries[10].FileLength = c.custom_length;
    SubImageTable table{12, entries.data()};
    WritePlan plan;
    UPDATE_MakeWritePlan(c.update_type, &table, &plan);
    EXPECT_EQ(UPDATE_PlanTmpBytes(plan, c.tool), c.need) << c.what;
  }
}

}  // namespace
