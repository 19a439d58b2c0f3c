#include "install/component_driver.h"

#include <unistd.h>

#include <cstdio>

#include "base/log.h"
#include "base/paths.h"
#include "base/shell.h"
#include "board/board_profile.h"
#include "flash/flash_write.h"
#include "install/jffs2_gc.h"
#include "install/language_config.h"
#include "install/oem_custom.h"
#include "install/slave_images.h"
#include "install/tool_handover.h"
#include "install/tool_setup.h"
#include "package/package_names.h"
#include "package/progress.h"
#include "package/update_result.h"
#include "package/verify_pass.h"
#include "base/tmp_removal.h"
#include "base/text.h"

namespace {

struct ComponentStep {
  uint32_t bit;
  const char* start;
  SlotId slot;
  int row;
  const char* failure;  // nullptr: a failed write does not end the pass
  int progress;         // 0: none
};

const ComponentStep kSteps[] = {
    {COMP_UIMAGE, "update uImage......\n", SLOT_UIMAGE, ROW_KERNEL, "update uImage failed.\n", 60},
    {COMP_PROGRAM, "update program......\n", SLOT_PROGRAM, ROW_PROGRAM, "update program failed.\n", 65},
    {COMP_TVCONFIG, "update tvconfig......\n", SLOT_TVCONFIG, ROW_TVCONFIG, "update tvconfig failed.\n", 70},
    {COMP_ACTIVEX, "update web oem activex & logo......\n", SLOT_ACTIVEX, ROW_ACTIVEX, nullptr, 80},
    {COMP_UBOOT, "loading Romboot.bin....\n", SLOT_UBOOT, ROW_UBOOT, "update uboot failed.\n", 85},
    {COMP_CONFIG, "loading config....\n", SLOT_CONFIG, ROW_CONFIG, nullptr, 0},
};

// Installs the pass's components: the tool for the flash commands, the customization
// archive, then each selected step and the slave images.
int InstallPassComponents(ComponentJob* job) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  UPDATE_LoadLanguage();

  int result = UPDATE_PlaceUpdateTool();
  if (result != 0) return result;

  const PlanCopy& custom = job->Plan->Custom;
  UPDATE_LOG_ONLY("customization length: %d.\n", custom.Entry != nullptr ? custom.Entry->FileLength : 0);
  if (custom.Entry != nullptr && (job->Mask & COMP_UBOOT) == 0) {
    UPDATE_LOG_ONLY("update custom file.\n");
    result = UPDATE_UnpackRegion(job->PackagePath, custom.Digest, PATH_CUSTOM_ARCHIVE);
    if (result != 0) {
      UPDATE_LOG_ONLY("update unpack custom file failed.\n");
      return result;
    }
    UPDATE_LOG_ONLY("update UPDATE_LoadCustom.\n");
    if (UPDATE_LoadCustom(PATH_CUSTOM_ARCHIVE) != 0) {
      UPDATE_LOG_ONLY("load custom failed.\n");
      // A refused archive is of no further use: it does not stay in /tmp.
      unlink(PATH_CUSTOM_ARCHIVE);
    }
  }

  if ((job->Mask & 0x3f) != 0) UPDATE_StopJffs2Gc();

  for (const ComponentStep& step : kSteps) {
    if ((job->Mask & step.bit) != 0) {
      UPDATE_LOG("%s", step.start);
      const PlanStep* planned = UPDATE_PlanStepFor(*job->Plan, step.slot);
      const SubImageEntry* entry = planned != nullptr ? planned->Entry : nullptr;
      // A selected component that the package does not carry is never written. Where a
      // failed write ends the pass, so does its absence, before anything is erased; the
      // web plug-in and the configuration, whose failed writes let the pass go on, are
      // skipped.
      if (entry == nullptr) {
        const int index = profile->Slots[step.slot].Index;
        if (planned == nullptr || planned->PastTable) {
          UPDATE_LOG("sub image %d is not in the package (%u entries)\n", index, job->Plan->Table->Count);
        } else {
          UPDATE_LOG("sub image %d is not in the package (length 0)\n", index);
        }
        if (step.failure == nullptr) {
          if (step.progress != 0) UPDATE_SetRate(static_cast<uint32_t>(step.progress));
          continue;
        }
        UPDATE_LOG_ONLY("%s", step.failure);
        return RESULT_FAILED;
      }
      LogTarget target = step.bit == COMP_UIMAGE ? LOG_BOTH : LOG_FILE_ONLY;
      UPDATE_Log(__FILE_NAME__, __LINE__, target,
                 "read FileName:%s, FileLength:%d, FileOffset: %d, FlashOffset:%d\n", FUNC_Printable(entry->FileName).Text,
                 entry->FileLength, entry->FileOffset, entry->FlashOffset);
      int status = UPDATE_WriteFlash(planned->Device, job->PackagePath, planned->RowSize, profile->StorageKind,
                                     static_cast<uint32_t>(entry->FileOffset),
                                     static_cast<uint32_t>(entry->FileLength),
                                     static_cast<uint32_t>(entry->FlashOffset), planned->Digest, *job->Versions);
      if (status != 0 && step.failure != nullptr) {
        UPDATE_LOG_ONLY("%s", step.failure);
        return status;
      }
      // The pass goes on and keeps its result, but the partition may be erased: say so.
      if (status != 0) {
        UPDATE_LOG("warning: %s holds no valid %s image: its write failed.\n", planned->Device, planned->What);
      }
    }
    if (step.progress != 0) UPDATE_SetRate(static_cast<uint32_t>(step.progress));
  }
  return UPDATE_LoadSlave(job);
}

}  // namespace

int UPDATE_InstallPass(ComponentJob* job, PackageLink* link) {
  link->Linked = 0;
  if (job->Request->ForceFlag != 1 && UPDATE_MatchPackageCrc(job->ExpectedCrc, *job->Digests) != 0) {
    UPDATE_LOG("update check crc failed.\n");
    UPDATE_CleanAll();
    return RESULT_BAD_CHECKSUM;
  }

  UPDATE_LOG_ONLY("rm oem \n");
  char command[512];
  snprintf(command, sizeof command, "rm -rf %s", PATH_OEM_DIR);
  int status = FUNC_RunTmpRemoval(command);
  if (status != 0) {
    UPDATE_LOG_ONLY("rm oem : %s failed.\n", command);
    return status;
  }

  if ((job->Mask & COMP_HANDOVER) != 0 && job->Plan->HandsOver) {
    return UPDATE_HandOverToPackagedTool(job, link, job->Plan->Tool);
  }
  return InstallPassComponents(job);
}
