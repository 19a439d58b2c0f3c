#include "install/used_entries.h"

#include "base/log.h"
#include "board/board_profile.h"
#include "flash/flash_room.h"
#include "package/update_request.h"

namespace {

// Offsets from the web plug-in slot's index, as the component driver uses them.
constexpr int kToolOffset = 3;
constexpr int kCustomOffset = 5;

struct StepUse {
  uint32_t bits;  // pass bits that run the step
  SlotId slot;
  int row;        // layout row that must not be empty, or -1
  int size_row;   // layout row whose size bounds the image
  const char* what;
  bool ends_pass;  // a failed write of the step ends the pass
};

// The component driver's steps, then the slave stage's (which runs only for rows the
// board has).
const StepUse kSteps[] = {
    {COMP_UIMAGE, SLOT_UIMAGE, -1, ROW_KERNEL, "kernel", true},
    {COMP_PROGRAM, SLOT_PROGRAM, -1, ROW_PROGRAM, "program", true},
    {COMP_TVCONFIG, SLOT_TVCONFIG, -1, ROW_TVCONFIG, "tvconfig", true},
    {COMP_ACTIVEX, SLOT_ACTIVEX, -1, ROW_ACTIVEX, "web plug-in", false},
    {COMP_UBOOT, SLOT_UBOOT, -1, ROW_UBOOT, "boot loader", true},
    {COMP_CONFIG, SLOT_CONFIG, -1, ROW_CONFIG, "configuration", false},
    {COMP_UIMAGE | COMP_SLAVE_KERNEL, SLOT_SLAVE_KERNEL, ROW_SLAVE_KERNEL, ROW_SLAVE_KERNEL, "slave kernel", true},
    {COMP_PROGRAM | COMP_SLAVE_PROGRAM, SLOT_SLAVE_PROGRAM, ROW_SLAVE_PROGRAM, ROW_SLAVE_PROGRAM, "slave program",
     true},
    {COMP_UBOOT | COMP_SLAVE_UBOOT, SLOT_SLAVE_UBOOT, ROW_SLAVE_UBOOT, ROW_SLAVE_UBOOT, "slave boot loader", true},
};

bool Present(const SubImageTable* table, int index) {
  const SubImageEntry* entry = UPDATE_SubImageAt(table, index);
  return entry != nullptr && entry->FileLength != 0;
}

void Add(int index, int* indices, int* count) {
  for (int i = 0; i < *count; ++i) {
    if (indices[i] == index) return;
  }
  if (*count < MAX_USED_ENTRIES) indices[(*count)++] = index;
}

// The pass masks of update_type on profile, split as UPDATE_InstallComponents splits
// them, into passes (room for 13). Returns their number.
int SplitPasses(uint32_t update_type, const BoardProfile& profile, uint32_t* passes) {
  int count = 0;
  uint32_t remaining = update_type & ~static_cast<uint32_t>(COMP_HANDOVER);
  if (((profile.ComponentMask ^ remaining) & COMP_ALL) == 0) {
    remaining &= ~static_cast<uint32_t>(COMP_ALL);
    passes[count++] = profile.ComponentMask & COMP_ALL;
  }
  for (int bit = 0; bit < 12; ++bit) {
    if ((remaining & (1u << bit)) != 0) passes[count++] = 1u << bit;
  }
  return count;
}

// Calls visit(slot) for the slot of every component and slave step that pass runs on
// profile's board.
template <typename Visit>
void ForEachStep(uint32_t pass, const BoardProfile& profile, Visit visit) {
  for (const StepUse& step : kSteps) {
    if ((pass & step.bits) == 0) continue;
    if (step.row >= 0 && profile.Layout->Rows[step.row].Size == 0) continue;
    visit(profile.Slots[step.slot], step);
  }
}

// The writer the flash write dispatcher chooses for slot's step on profile's board.
FitTarget TargetOf(const StepUse& step, const BoardProfile& profile) {
  if (profile.StorageKind == STORAGE_NOR) return step.slot == SLOT_CONFIG ? FIT_UNCHECKED : FIT_NOR;
  switch (step.slot) {
    case SLOT_UBOOT:   // nandwrite_mboot lays the boot loader out in its own way
    case SLOT_CONFIG:  // the configuration is cleared, not written
      return FIT_UNCHECKED;
    case SLOT_TVCONFIG: return FIT_UBI_VOLUME;
    default: return FIT_NAND_PARTITION;
  }
}

// One line of the plan: component, entry, bytes, target, room and what is left.
void ShowPlanLine(const char* what, int index, int32_t length, FitTarget target, const FlashFit& fit) {
  const unsigned long long bytes = static_cast<uint32_t>(length);
  if (target == FIT_UNCHECKED) {
    UPDATE_LOG("plan: %s, entry %d, %llu bytes -> %s, laid out by its writer.\n", what, index, bytes, fit.Target);
    return;
  }
  const unsigned long long room = fit.Room;
  const long long left = static_cast<long long>(fit.Room) - static_cast<long long>(fit.Need);
  if (fit.Known != 0 && target == FIT_NAND_PARTITION) {
    UPDATE_LOG("plan: %s, entry %d, %llu bytes -> %s, room %llu bytes in %u good blocks, %lld left.\n", what,
               index, bytes, fit.Target, room, fit.GoodBlocks, left);
  } else if (fit.Known != 0) {
    UPDATE_LOG("plan: %s, entry %d, %llu bytes -> %s, room %llu bytes, %lld left.\n", what, index, bytes, fit.Target,
               room, left);
  } else {
    UPDATE_LOG("plan: %s, entry %d, %llu bytes -> %s, room %llu bytes by the layout, %lld left.\n", what, index,
               bytes, fit.Target, room, left);
  }
}

}  // namespace

int UPDATE_UsedEntries(uint32_t update_type, const SubImageTable* table, int* indices) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  if (profile == nullptr) return 0;
  uint32_t passes[13];
  const int pass_count = SplitPasses(update_type, *profile, passes);
  int count = 0;
  bool custom = false;
  for (int p = 0; p < pass_count; ++p) {
    ForEachStep(passes[p], *profile, [&](const ImageSlot& slot, const StepUse&) {
      if (Present(table, slot.Index)) Add(slot.Index, indices, &count);
    });
    if ((passes[p] & COMP_UBOOT) == 0) custom = true;
  }
  const int web = profile->Slots[SLOT_ACTIVEX].Index;
  if (custom && Present(table, web + kCustomOffset)) Add(web + kCustomOffset, indices, &count);
  if ((update_type & COMP_HANDOVER) != 0 && Present(table, web + kToolOffset)) {
    Add(web + kToolOffset, indices, &count);
  }
  return count;
}

int UPDATE_CheckSelectedEntries(uint32_t update_type, const SubImageTable* table) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  if (profile == nullptr) return 0;
  uint32_t passes[13];
  const int pass_count = SplitPasses(update_type, *profile, passes);
  for (int p = 0; p < pass_count; ++p) {
    int result = 0;
    ForEachStep(passes[p], *profile, [&](const ImageSlot& slot, const StepUse& step) {
      // The web plug-in and the configuration are skipped when absent (the pass says so).
      if (result != 0 || !step.ends_pass) return;
      // The component driver's and the slave stage's rule: past the table (or without a
      // device) and of length 0 are both absent.
      const SubImageEntry* entry = UPDATE_SubImageAt(table, slot.Index);
      if (entry == nullptr || slot.Device == nullptr) {
        UPDATE_LOG("sub image %d is not in the package (%u entries)\n", slot.Index,
                   table != nullptr ? table->Count : 0u);
        result = -1;
      } else if (entry->FileLength == 0) {
        UPDATE_LOG("sub image %d is not in the package (length 0)\n", slot.Index);
        result = -1;
      }
    });
    if (result != 0) return result;
  }
  return 0;
}


int UPDATE_CheckSelectedFit(uint32_t update_type, const SubImageTable* table, int show_plan) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  if (profile == nullptr) return 0;
  // A run that hands over writes nothing itself: the packaged tool checks its own run.
  const int web = profile->Slots[SLOT_ACTIVEX].Index;
  if ((update_type & COMP_HANDOVER) != 0 && Present(table, web + kToolOffset)) return 0;
  uint32_t passes[13];
  const int pass_count = SplitPasses(update_type, *profile, passes);
  int result = 0;
  for (int p = 0; p < pass_count; ++p) {
    ForEachStep(passes[p], *profile, [&](const ImageSlot& slot, const StepUse& step) {
      const SubImageEntry* entry = UPDATE_SubImageAt(table, slot.Index);
      if (entry == nullptr || entry->FileLength <= 0 || slot.Device == nullptr) {
        if (show_plan != 0) UPDATE_LOG("plan: %s, entry %d, not in the package: skipped.\n", step.what, slot.Index);
        return;
      }
      const uint32_t row_size = profile->Layout->Rows[step.size_row].Size;
      const FitTarget target = TargetOf(step, *profile);
      FlashFit fit;
      const int fits = FLASH_CheckFits(step.what, target, slot.Device, row_size,
                                       static_cast<uint64_t>(entry->FileLength),
                                       static_cast<uint32_t>(entry->FlashOffset), &fit);
      if (show_plan != 0) ShowPlanLine(step.what, slot.Index, entry->FileLength, target, fit);
      if (fits == 0) return;
      // A step whose failed write lets the pass go on is only reported here; its write
      // then fails on its own, as before.
      if (step.ends_pass) result = -1;
    });
  }
  return result;
}
