/*
 * Translates between component words and sub-image table positions in both directions, using one
 * constant word table. A word leads to its slot, and the slot leads to an index in the board
 * profile passed in, so the same word can give different positions on different profiles. Lookups
 * by position and the help list walk the same table in order, so row order decides which spelling
 * is shown.
 */
#include "tools/image_words.h"

#include "package/update_request.h"

namespace {

// The command line's spellings in its own order ("slvaeuboot" is the recorder's word as
// it stands); the slot of each is the one the installation writes for the bit.
const ImageWord kWords[] = {
    {"uImage", COMP_UIMAGE, SLOT_UIMAGE},
    {"program", COMP_PROGRAM, SLOT_PROGRAM},
    {"program.img", COMP_PROGRAM, SLOT_PROGRAM},
    {"u-boot", COMP_UBOOT, SLOT_UBOOT},
    {"u-boot.bin", COMP_UBOOT, SLOT_UBOOT},
    {"uboot", COMP_UBOOT, SLOT_UBOOT},
    {"config", COMP_CONFIG, SLOT_CONFIG},
    {"config.img", COMP_CONFIG, SLOT_CONFIG},
    {"activex", COMP_ACTIVEX, SLOT_ACTIVEX},
    {"activex.img", COMP_ACTIVEX, SLOT_ACTIVEX},
    {"slvaeuboot", COMP_SLAVE_UBOOT, SLOT_SLAVE_UBOOT},
    {"slavekernel", COMP_SLAVE_KERNEL, SLOT_SLAVE_KERNEL},
    {"slaveprogram", COMP_SLAVE_PROGRAM, SLOT_SLAVE_PROGRAM},
    {"tvconfig", COMP_TVCONFIG, SLOT_TVCONFIG},
    {"tvconfig.img", COMP_TVCONFIG, SLOT_TVCONFIG},
};

// Indexed by SlotId, so the order must follow that enum; used only in error text.
const char* const kSlotNames[SLOT_COUNT] = {"boot loader",       "configuration", "kernel",
                                             "program",           "web plug-in",   "slave boot loader",
                                             "slave kernel",      "slave program", "display configuration"};

// Gives -1 for a null profile or a slot without a device, whatever index that slot holds; callers
// treat any negative result as no position.
int SlotPosition(SlotId slot, const BoardProfile* profile) {
  if (profile == nullptr) return -1;
  const ImageSlot& s = profile->Slots[slot];
  return s.Device != nullptr ? s.Index : -1;
}

}  // namespace

const ImageWord* MKPKG_ImageWords(size_t* count) {
  *count = sizeof kWords / sizeof kWords[0];
  return kWords;
}

const ImageWord* MKPKG_FindImageWord(const std::string& word) {
  for (const ImageWord& w : kWords) {
    if (word == w.Word) return &w;
  }
  return nullptr;
}

int MKPKG_WordPosition(const std::string& word, const BoardProfile* profile, int* position, std::string* error) {
  const ImageWord* w = MKPKG_FindImageWord(word);
  if (w == nullptr) {
    *error = "bad table position \"" + word + "\": neither a number nor a component word of update";
    return -1;
  }
  // From here *position is written only on success, so a caller's earlier value survives a
  // refusal.
  const int index = SlotPosition(w->Slot, profile);
  if (index < 0) {
    *error = "\"" + word + "\": board profile " + (profile != nullptr ? std::to_string(profile->Key) : "(none)") +
             " has no " + kSlotNames[w->Slot] + " position";
    return -1;
  }
  *position = index;
  return 0;
}

const char* MKPKG_PositionWord(int position, const BoardProfile* profile) {
  for (const ImageWord& w : kWords) {
    // The first match wins: where the program slot sits at 4, the result is "program", not
    // "program.img". Pass a position of 0 or more, since -1 would match a slot the profile lacks.
    if (SlotPosition(w.Slot, profile) == position) return w.Word;
  }
  return nullptr;
}

std::string MKPKG_WordList(const BoardProfile* profile) {
  std::string list;
  for (const ImageWord& w : kWords) {
    const int index = SlotPosition(w.Slot, profile);
    if (index < 0) continue;
    // Aliases each get an item, as in "program 4, program.img 4". PrintUsage in mkpkg.cc splits
    // the list at ", ", so the separator must stay the same.
    list += (list.empty() ? "" : ", ") + std::string(w.Word) + " " + std::to_string(index);
  }
  return list;
}
