/*
 * Walks a fixed table of slave images and writes to flash those that the job's mask selects and
 * the board layout has room for. Each table row ties mask bits to a layout row, which gives the
 * partition size, and to a plan slot, which gives the package entry, device and digest. The first
 * missing entry or failed write ends the walk, so later images stay untouched while earlier ones
 * remain written.
 */
#include "install/slave_images.h"

#include "board/board_profile.h"
#include "flash/flash_write.h"
#include "base/log.h"
#include "package/progress.h"
#include "package/update_result.h"
#include "base/text.h"

namespace {

struct SlaveStep {
  // One shared bit is enough: COMP_UIMAGE alone selects the slave kernel, without
  // COMP_SLAVE_KERNEL.
  uint32_t bits;
  int row;
  SlotId slot;
  const char* start;
  const char* failure;
  int progress;  // 0: none
};

// Table order is write order: the boot loader comes last and is not reached when the kernel or
// program fails.
const SlaveStep kSteps[] = {
    {COMP_UIMAGE | COMP_SLAVE_KERNEL, ROW_SLAVE_KERNEL, SLOT_SLAVE_KERNEL, "update slave uImage......\n",
     "update slave uImage failed.\n", 90},
    {COMP_PROGRAM | COMP_SLAVE_PROGRAM, ROW_SLAVE_PROGRAM, SLOT_SLAVE_PROGRAM, "update slave program......\n",
     "update slave program failed.\n", 95},
    {COMP_UBOOT | COMP_SLAVE_UBOOT, ROW_SLAVE_UBOOT, SLOT_SLAVE_UBOOT, "loading slave u-boot.bin....\n",
     "update uboot failed.\n", 0},
};

}  // namespace

int UPDATE_LoadSlave(ComponentJob* job) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  for (const SlaveStep& step : kSteps) {
    // A zero size means that this layout lacks the partition; the step is then skipped, not
    // failed.
    uint32_t size = profile->Layout->Rows[step.row].Size;
    if ((job->Mask & step.bits) != 0 && size != 0) {
      UPDATE_LOG("%s", step.start);
      const PlanStep* planned = UPDATE_PlanStepFor(*job->Plan, step.slot);
      const SubImageEntry* entry = planned != nullptr ? planned->Entry : nullptr;
      // Length 0 is "the whole file" to the flash writer: an empty entry is as absent as
      // one past the table.
      if (entry == nullptr) {
        const int index = profile->Slots[step.slot].Index;
        if (planned == nullptr || planned->PastTable) {
          UPDATE_LOG_ONLY("sub image %d is not in the package (%u entries)\n", index, job->Plan->Table->Count);
        } else {
          UPDATE_LOG_ONLY("sub image %d is not in the package (length 0)\n", index);
        }
        UPDATE_LOG_ONLY("%s", step.failure);
        return RESULT_FAILED;
      }
      UPDATE_LOG_ONLY("read FileName:%s, FileLength:%d, FileOffset: %d, FlashOffset:%d\n", FUNC_Printable(entry->FileName).Text,
                      entry->FileLength, entry->FileOffset, entry->FlashOffset);
      int status = UPDATE_WriteFlash(planned->Device, job->PackagePath, size, profile->StorageKind,
                                     static_cast<uint32_t>(entry->FileOffset), static_cast<uint32_t>(entry->FileLength),
                                     static_cast<uint32_t>(entry->FlashOffset), planned->Digest, *job->Versions);
      if (status != 0) {
        UPDATE_LOG_ONLY("%s", step.failure);
        return status;
      }
    }
    // Skipped steps report too, so progress reaches 95 even when nothing was selected.
    if (step.progress != 0) UPDATE_SetRate(static_cast<uint32_t>(step.progress));
  }
  return 0;
}
