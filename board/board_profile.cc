/*
 * Joins the board profile and the flash layout that share a key into one current profile for the
 * process. Selection searches two constant tables, copies the profile found and points the copy at
 * its layout. A selection has to succeed first: until then the getter returns null.
 */
#include "board/board_profile.h"

#include <cstddef>

namespace {

// Only the layout and profile of key 8 are carried: the others are never selected.
const FlashLayout kLayouts[] = {
    {8,
     {
         {"chip", 0x300000, 0x7D00000, 0x20000, 1},
         {"uboot", 0x300000, 0x680000, 0x20000, 1},
         {"fenv", 0xD80000, 0xC0000, 0x20000, 1},
         {"config", 0x1080000, 0x800000, 0x20000, 1},
         {"kernel", 0x1880000, 0x1100000, 0x20000, 1},
         {"program", 0x2980000, 0x3DE0000, 0x20000, 1},
         {"ActiveX", 0x7400000, 0xC00000, 0x20000, 1},
         {"backenv", 0x6880000, 0xC0000, 0x20000, 1},
         {"custom", 0x7340000, 0xC0000, 0x20000, 1},
         {"", 0, 0, 0, 0},
         {"", 0, 0, 0, 0},
         {"", 0, 0, 0, 0},
         {"bootlogo_zh.gz", 0xFC0000, 0xC0000, 0x20000, 0},
         {"bootlogo_en.gz", 0xF00000, 0xC0000, 0x20000, 0},
         {"bootlogo_non.gz", 0xE40000, 0xC0000, 0x20000, 0},
         {"env", 0x980000, 0x400000, 0x20000, 1},
         {"tvconfig", 0x6940000, 0xA00000, 0x20000, 1},
         {"erasecnt", 0x6860000, 0x20000, 0x20000, 1},
         {"panic", 0x6760000, 0x100000, 0x20000, 1},
     }},
};

const BoardProfile kProfiles[] = {
    {8,
     2,
     0x8ff,
     {
         {0, "/dev/mtd1"},   // boot loader
         {2, "/dev/mtd3"},   // configuration
         {3, "/dev/mtd4"},   // kernel
         {4, "/dev/mtd5"},   // program
         {5, "/dev/mtd6"},   // web plug-in and logo
         {-1, nullptr},      // slave boot loader
         {-1, nullptr},      // slave kernel
         {-1, nullptr},      // slave program
         {11, "/dev/mtd9"},  // tvconfig
     },
     nullptr},
};

// A writable copy, because the table is const and the layout is attached at run time.
BoardProfile g_current;
bool g_selected = false;

}  // namespace

int UPDATE_SelectBoardKey(uint32_t key) {
  const BoardProfile* profile = nullptr;
  for (const BoardProfile& p : kProfiles) {
    if (p.Key == key) profile = &p;
  }
  const FlashLayout* layout = nullptr;
  for (const FlashLayout& l : kLayouts) {
    if (l.Key == key) layout = &l;
  }
  // Checked before g_current is touched: key 7, say, matches neither table, returns -1 and leaves
  // an earlier selection in force.
  if (profile == nullptr || layout == nullptr) return -1;
  g_current = *profile;
  g_current.Layout = layout;
  g_selected = true;
  return 0;
}

int UPDATE_SelectBoard() { return UPDATE_SelectBoardKey(8); }

// Callers get the address of g_current itself, so a later successful selection changes what
// pointers already handed out show.
const BoardProfile* UPDATE_CurrentProfile() { return g_selected ? &g_current : nullptr; }
