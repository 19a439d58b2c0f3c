#include "install/write_plan.h"

#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>

#include "base/log.h"
#include "flash/flash_write.h"
#include "install/tool_setup.h"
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
static_assert(sizeof kSteps / sizeof kSteps[0] == MAX_PLAN_STEPS);

const SubImageEntry* PresentEntry(const SubImageTable* table, int index) {
  const SubImageEntry* entry = UPDATE_SubImageAt(table, index);
  return entry != nullptr && entry->FileLength != 0 ? entry : nullptr;
}

// Whether any pass of the run loads the customization archive: every pass but a boot
// loader pass does.
bool LoadsCustom(uint32_t update_type, const BoardProfile& profile) {
  uint32_t remaining = update_type & ~static_cast<uint32_t>(COMP_HANDOVER);
  if (((profile.ComponentMask ^ remaining) & COMP_ALL) == 0) return true;  // the full pass
  return (remaining & 0xfffu & ~static_cast<uint32_t>(COMP_UBOOT)) != 0;
}

// The writer the flash write dispatcher chooses for the step on profile's board.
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

void AddIndex(int index, int* indices, int* count) {
  for (int i = 0; i < *count; ++i) {
    if (indices[i] == index) return;
  }
  if (*count < MAX_USED_ENTRIES) indices[(*count)++] = index;
}

// One line of the plan: component, entry, bytes, target, room and what is left.
void ShowPlanLine(const PlanStep& step, const FlashFit& fit) {
  const unsigned long long bytes = static_cast<uint32_t>(step.Entry->FileLength);
  if (step.Target == FIT_UNCHECKED) {
    UPDATE_LOG("plan: %s, entry %d, %llu bytes -> %s, laid out by its writer.\n", step.What, step.Index, bytes,
               fit.Target);
    return;
  }
  const unsigned long long room = fit.Room;
  const long long left = static_cast<long long>(fit.Room) - static_cast<long long>(fit.Need);
  if (fit.Known != 0 && step.Target == FIT_NAND_PARTITION) {
    UPDATE_LOG("plan: %s, entry %d, %llu bytes -> %s, room %llu bytes in %u good blocks, %lld left.\n", step.What,
               step.Index, bytes, fit.Target, room, fit.GoodBlocks, left);
  } else if (fit.Known != 0) {
    UPDATE_LOG("plan: %s, entry %d, %llu bytes -> %s, room %llu bytes, %lld left.\n", step.What, step.Index, bytes,
               fit.Target, room, left);
  } else {
    UPDATE_LOG("plan: %s, entry %d, %llu bytes -> %s, room %llu bytes by the layout, %lld left.\n", step.What,
               step.Index, bytes, fit.Target, room, left);
  }
}

}  // namespace

void UPDATE_MakeWritePlan(uint32_t update_type, const SubImageTable* table, WritePlan* plan) {
  memset(plan, 0, sizeof *plan);
  plan->UpdateType = update_type;
  plan->Table = table;
  plan->Tool.Index = -1;
  plan->Custom.Index = -1;
  const BoardProfile* profile = UPDATE_CurrentProfile();
  if (profile == nullptr) return;

  const int web = profile->Slots[SLOT_ACTIVEX].Index;
  plan->Tool.Index = web + kToolOffset;
  plan->Custom.Index = web + kCustomOffset;
  if ((update_type & COMP_HANDOVER) != 0) plan->Tool.Entry = PresentEntry(table, plan->Tool.Index);
  plan->HandsOver = plan->Tool.Entry != nullptr;
  if (LoadsCustom(update_type, *profile)) plan->Custom.Entry = PresentEntry(table, plan->Custom.Index);

  // Every pass together: a step belongs to the run when any of its passes takes it.
  const uint32_t bits = update_type & ~static_cast<uint32_t>(COMP_HANDOVER);
  for (const StepUse& use : kSteps) {
    if ((bits & use.bits) == 0) continue;
    if (use.row >= 0 && profile->Layout->Rows[use.row].Size == 0) continue;
    const ImageSlot& slot = profile->Slots[use.slot];
    PlanStep& step = plan->Steps[plan->StepCount++];
    step.Bits = use.bits;
    step.Slot = use.slot;
    step.What = use.what;
    step.Index = slot.Index;
    step.Device = slot.Device;
    // Past the table (or without a device) and of length 0 are both absent: the flash
    // writer takes length 0 for "the whole file".
    const SubImageEntry* entry = UPDATE_SubImageAt(table, slot.Index);
    step.PastTable = entry == nullptr || slot.Device == nullptr;
    step.Entry = !step.PastTable && entry->FileLength != 0 ? entry : nullptr;
    step.RowSize = profile->Layout->Rows[use.size_row].Size;
    step.Target = TargetOf(use, *profile);
    step.Writer = slot.Device != nullptr ? FLASH_WriterProgram(slot.Device, profile->StorageKind) : nullptr;
    step.EndsPass = use.ends_pass;
  }
}

const PlanStep* UPDATE_PlanStepFor(const WritePlan& plan, SlotId slot) {
  for (int i = 0; i < plan.StepCount; ++i) {
    if (plan.Steps[i].Slot == slot) return &plan.Steps[i];
  }
  return nullptr;
}

int UPDATE_PlanEntries(const WritePlan& plan, int* indices) {
  int count = 0;
  for (int i = 0; i < plan.StepCount; ++i) {
    if (plan.Steps[i].Entry != nullptr) AddIndex(plan.Steps[i].Index, indices, &count);
  }
  if (plan.Custom.Entry != nullptr) AddIndex(plan.Custom.Index, indices, &count);
  if (plan.Tool.Entry != nullptr) AddIndex(plan.Tool.Index, indices, &count);
  return count;
}

void UPDATE_AttachDigests(WritePlan* plan, const PackageDigests* digests) {
  for (int i = 0; i < plan->StepCount; ++i) {
    PlanStep& step = plan->Steps[i];
    step.Digest = step.Entry != nullptr ? UPDATE_RegionDigest(digests, step.Index) : nullptr;
  }
  plan->Tool.Digest = plan->Tool.Entry != nullptr ? UPDATE_RegionDigest(digests, plan->Tool.Index) : nullptr;
  plan->Custom.Digest = plan->Custom.Entry != nullptr ? UPDATE_RegionDigest(digests, plan->Custom.Index) : nullptr;
}

int UPDATE_CheckPlanEntries(const WritePlan& plan) {
  for (int i = 0; i < plan.StepCount; ++i) {
    const PlanStep& step = plan.Steps[i];
    // The web plug-in and the configuration are skipped when absent (the pass says so).
    if (step.Entry != nullptr || !step.EndsPass) continue;
    if (step.PastTable) {
      UPDATE_LOG("sub image %d is not in the package (%u entries)\n", step.Index,
                 plan.Table != nullptr ? plan.Table->Count : 0u);
    } else {
      UPDATE_LOG("sub image %d is not in the package (length 0)\n", step.Index);
    }
    return -1;
  }
  return 0;
}

uint64_t UPDATE_PlanTmpBytes(const WritePlan& plan, uint64_t tool_copy_bytes) {
  if (plan.HandsOver) return 0;
  uint64_t need = tool_copy_bytes;
  if (plan.Custom.Entry != nullptr && plan.Custom.Entry->FileLength > 0) {
    need += static_cast<uint32_t>(plan.Custom.Entry->FileLength);
  }
  return need;
}

int UPDATE_CheckPlan(const WritePlan& plan, int show_plan) {
  // A run that hands over writes nothing itself: the packaged tool checks its own run.
  if (plan.HandsOver) return 0;
  int result = 0;
  for (int i = 0; i < plan.StepCount; ++i) {
    const PlanStep& step = plan.Steps[i];
    if (step.Entry == nullptr) {
      if (show_plan != 0) UPDATE_LOG("plan: %s, entry %d, not in the package: skipped.\n", step.What, step.Index);
      continue;
    }
    FlashFit fit;
    const int fits = FLASH_CheckFits(step.What, step.Target, step.Device, step.RowSize,
                                     static_cast<uint64_t>(static_cast<uint32_t>(step.Entry->FileLength)),
                                     static_cast<uint32_t>(step.Entry->FlashOffset), &fit, show_plan);
    if (show_plan != 0) ShowPlanLine(step, fit);
    // A partition erased for a writer that cannot run stays blank.
    const bool runs = step.Writer == nullptr || access(step.Writer, X_OK) == 0;
    if (!runs) UPDATE_LOG("%s image cannot be written: %s is not a program that can run.\n", step.What, step.Writer);
    // A step whose failed write lets the pass go on is only reported here; its write
    // then fails on its own, as before.
    if ((fits != 0 || !runs) && step.EndsPass) result = -1;
  }

  // What the passes copy into /tmp before their first write: the tool the erase runs and
  // the customization archive (its unpacked contents are bounded when it is loaded).
  const uint64_t need = UPDATE_PlanTmpBytes(plan, plan.StepCount > 0 ? UPDATE_ToolCopyBytes() : 0);
  struct statvfs vfs;
  if (need != 0 && statvfs("/tmp", &vfs) == 0) {
    const unsigned long long room = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
    if (show_plan != 0) {
      UPDATE_LOG("plan: %llu bytes copied to /tmp, %llu bytes free.\n", static_cast<unsigned long long>(need), room);
    }
    if (need > room) {
      UPDATE_LOG("/tmp has %llu bytes free, the update copies %llu bytes there.\n", room,
                 static_cast<unsigned long long>(need));
      result = -1;
    }
  }
  return result;
}
