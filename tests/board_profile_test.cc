/*
 * Pins down the board profile chosen by UPDATE_SelectBoard: its component mask, the device behind
 * each slot, and the flash layout it points to. Each test selects the board before it reads
 * UPDATE_CurrentProfile, so neither relies on the other having run. The layout is then checked as
 * a chain of rows that must fill the chip from end to end.
 */
#include "board/board_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

TEST(BoardProfile, OnlyKeyEightIsSelectable) {
  EXPECT_EQ(UPDATE_SelectBoardKey(3), -1);
  ASSERT_EQ(UPDATE_SelectBoard(), 0);
  const BoardProfile* p = UPDATE_CurrentProfile();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->StorageKind, 2u);
  EXPECT_EQ(p->ComponentMask, 0x8ffu);
  ASSERT_NE(p->Layout, nullptr);
  EXPECT_EQ(p->Layout->Key, 8u);
  struct Slot {
    SlotId id;
    int32_t index;
    const char* device;
  };
  const Slot slots[] = {{SLOT_UBOOT, 0, "/dev/mtd1"},   {SLOT_CONFIG, 2, "/dev/mtd3"},   {SLOT_UIMAGE, 3, "/dev/mtd4"},
                        {SLOT_PROGRAM, 4, "/dev/mtd5"}, {SLOT_ACTIVEX, 5, "/dev/mtd6"},  {SLOT_TVCONFIG, 11, "/dev/mtd9"}};
  for (const Slot& s : slots) {
    EXPECT_EQ(p->Slots[s.id].Index, s.index);
    EXPECT_STREQ(p->Slots[s.id].Device, s.device);
  }
  for (SlotId s : {SLOT_SLAVE_UBOOT, SLOT_SLAVE_KERNEL, SLOT_SLAVE_PROGRAM}) EXPECT_EQ(p->Slots[s].Device, nullptr);
}

// Rows 1 to 18 cover the chip row's range without gaps or overlaps: a typo in a start or
// size shows up here.
TEST(FlashLayout, RowsTileTheChip) {
  ASSERT_EQ(UPDATE_SelectBoard(), 0);
  const FlashLayout* layout = UPDATE_CurrentProfile()->Layout;
  std::vector<const FlashRow*> rows;
  for (int i = 1; i < FLASH_LAYOUT_ROWS; ++i) {
    // Rows without a size, such as the three slave rows checked below, take no part in the chain.
    if (layout->Rows[i].Size != 0) rows.push_back(&layout->Rows[i]);
  }
  std::sort(rows.begin(), rows.end(), [](const FlashRow* a, const FlashRow* b) { return a->Start < b->Start; });
  uint32_t next = layout->Rows[ROW_CHIP].Start;
  for (const FlashRow* r : rows) {
    // Here next is the end of the row before: a gap makes Start greater than next, an overlap
    // makes it smaller, and either fails under the row's name.
    EXPECT_EQ(r->Start, next) << r->Name;
    next = r->Start + r->Size;
  }
  EXPECT_EQ(next, layout->Rows[ROW_CHIP].Start + layout->Rows[ROW_CHIP].Size);
  EXPECT_EQ(next, 0x8000000u);
  for (int row : {ROW_SLAVE_UBOOT, ROW_SLAVE_KERNEL, ROW_SLAVE_PROGRAM}) EXPECT_EQ(layout->Rows[row].Size, 0u);
  EXPECT_EQ(layout->Rows[ROW_LOGO_ZH].Flag, 0u);
  EXPECT_STREQ(layout->Rows[ROW_TVCONFIG].Name, "tvconfig");
}

}  // namespace
