#include "install/used_entries.h"

#include "base/log.h"
#include "board/board_profile.h"
#include "package/update_request.h"

namespace {

// Offsets from the web plug-in slot's index, as the component driver uses them.
constexpr int kToolOffset = 3;
constexpr int kCustomOffset = 5;

struct StepUse {
  uint32_t bits;  // pass bits that run the step
  SlotId slot;
  int row;        // layout row that must not be empty, or -1
};

// The component driver's steps, then the slave stage's (which runs only for rows the
// board has).
const StepUse kSteps[] = {
    {COMP_UIMAGE, SLOT_UIMAGE, -1},
    {COMP_PROGRAM, SLOT_PROGRAM, -1},
    {COMP_TVCONFIG, SLOT_TVCONFIG, -1},
    {COMP_ACTIVEX, SLOT_ACTIVEX, -1},
    {COMP_UBOOT, SLOT_UBOOT, -1},
    {COMP_CONFIG, SLOT_CONFIG, -1},
    {COMP_UIMAGE | COMP_SLAVE_KERNEL, SLOT_SLAVE_KERNEL, ROW_SLAVE_KERNEL},
    {COMP_PROGRAM | COMP_SLAVE_PROGRAM, SLOT_SLAVE_PROGRAM, ROW_SLAVE_PROGRAM},
    {COMP_UBOOT | COMP_SLAVE_UBOOT, SLOT_SLAVE_UBOOT, ROW_SLAVE_UBOOT},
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
    visit(profile.Slots[step.slot]);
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
    ForEachStep(passes[p], *profile, [&](const ImageSlot& slot) {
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
    ForEachStep(passes[p], *profile, [&](const ImageSlot& slot) {
      if (result != 0) return;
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

