// The built-in board profiles and flash layouts. Only key 8 is ever selected.
#pragma once

#include <cstdint>

constexpr int FLASH_LAYOUT_ROWS = 19;

// Fixed row roles of a FlashLayout.
enum FlashRowId {
  ROW_CHIP = 0,
  ROW_UBOOT = 1,
  ROW_ENV = 2,
  ROW_CONFIG = 3,
  ROW_KERNEL = 4,
  ROW_PROGRAM = 5,
  ROW_ACTIVEX = 6,
  ROW_BACKENV = 7,
  ROW_CUSTOM = 8,
  ROW_SLAVE_UBOOT = 9,
  ROW_SLAVE_KERNEL = 10,
  ROW_SLAVE_PROGRAM = 11,
  ROW_LOGO_ZH = 12,
  ROW_LOGO_EN = 13,
  ROW_LOGO_NONE = 14,
  ROW_ENV2 = 15,
  ROW_TVCONFIG = 16,
  ROW_ERASECNT = 17,
  ROW_PANIC = 18,
};

struct FlashRow {
  char Name[16];
  uint32_t Start;
  uint32_t Size;  // 0 marks an empty row
  uint32_t EraseBlock;
  uint32_t Flag;
};

struct FlashLayout {
  uint32_t Key;
  FlashRow Rows[FLASH_LAYOUT_ROWS];
};

// Image slots of a profile, in table order.
enum SlotId {
  SLOT_UBOOT = 0,
  SLOT_CONFIG,
  SLOT_UIMAGE,
  SLOT_PROGRAM,
  SLOT_ACTIVEX,
  SLOT_SLAVE_UBOOT,
  SLOT_SLAVE_KERNEL,
  SLOT_SLAVE_PROGRAM,
  SLOT_TVCONFIG,
  SLOT_COUNT
};

struct ImageSlot {
  int32_t Index;       // sub-image index in the package; -1 for none
  const char* Device;  // MTD character device; nullptr for none
};

struct BoardProfile {
  uint32_t Key;
  uint32_t StorageKind;  // 1: NOR flash, anything else: NAND
  uint32_t ComponentMask;
  ImageSlot Slots[SLOT_COUNT];
  const FlashLayout* Layout;  // filled in at selection
};

constexpr uint32_t STORAGE_NOR = 1;

// Finds the profile and the layout with key 8, links them and makes the profile current.
// Returns 0, or -1 if either key is absent.
int UPDATE_SelectBoard();
// Same with another key (tests of the selection rule).
int UPDATE_SelectBoardKey(uint32_t key);
// The current profile, or nullptr before a successful selection.
const BoardProfile* UPDATE_CurrentProfile();
