#include "install/component_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/paths.h"
#include "base/text.h"
#include "board/board_profile.h"
#include "flash/flash_write.h"
#include "base/log.h"
#include "base/shell.h"
#include "base/tmp_file.h"
#include "install/tool_launch.h"
#include "package/package_names.h"
#include "install/install_passes.h"
#include "install/jffs2_gc.h"
#include "install/language_config.h"
#include "install/oem_custom.h"
#include "install/slave_images.h"
#include "install/tool_extract.h"
#include "package/package_checks.h"
#include "package/progress.h"

namespace {

constexpr const char* kOemDir = PATH_OEM_DIR;
constexpr const char* kRamPackage = PATH_PACKAGE;
constexpr const char* kCustomZip = PATH_CUSTOM_ARCHIVE;
constexpr const char* kOtherTool = PATH_OTHER_TOOL;

// Offsets from the web plug-in slot's sub-image index.
constexpr int kToolOffset = 3;
constexpr int kCustomOffset = 5;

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

int Readable(const char* path) { return access(path, R_OK | X_OK) == 0; }

// Clears the name unless it already is the source file itself (the copy then fails as before).
void ClearUnlessSameFile(const char* name, const char* source) {
  struct stat a;
  struct stat b;
  if (lstat(name, &a) == 0 && stat(source, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return;
  FUNC_ClearTmpName(name);
}

int HandOverBranch(ComponentJob* job, PackageLink* link, const SubImageEntry* tool) {
  // Code from the package runs only from a package whose checksum holds, even when the
  // operator forced the run (which skips the checksum test before installing).
  if (job->Request->ForceFlag == 1 && UPDATE_CheckPackageCrc(job->ExpectedCrc, job->PackagePath) != 0) {
    UPDATE_LOG("update check crc failed.\n");
    UPDATE_CleanAll();
    return -4;
  }
  int result = UPDATE_ExtractTool(tool, job->PackagePath);
  if (result != 0) return result;

  char params[512] = {};
  uint32_t mask = job->Mask & ~static_cast<uint32_t>(COMP_HANDOVER);
  UPDATE_AppendComponents(mask, 0, params);
  UPDATE_AppendModes(job->Request->ForceFlag, 0, params);
  UPDATE_LOG("after encode, szUpdatePara: %s\n", params);

  char dir[512];
  if (UPDATE_NeedRamCopy(job->PackagePath) == 1) {
    UPDATE_LOG("update relocate %s -> %s\n", job->PackagePath, kRamPackage);
    char source[512];
    char command[512 * 2 + 32];
    if (FUNC_ShellQuote(job->PackagePath, source, sizeof source) != 0) return -1;
    snprintf(command, sizeof command, "cp -f %s %s", source, kRamPackage);
    // cp writes through a link at the destination: a link there is removed first.
    ClearUnlessSameFile(kRamPackage, job->PackagePath);
    int status = FUNC_RunShell(command);
    if (status != 0) {
      UPDATE_LOG_ONLY("relocate cmd %s failed.\n", command);
      return status;
    }
    FUNC_CopyText(dir, "/tmp", sizeof dir);
  } else {
    result = UPDATE_GetPackageDir(job->PackagePath, dir, sizeof dir);
    if (result != 0) return result;
  }

  // Both names are cut to 512 characters.
  FUNC_CopyText(link->LinkPath, (std::string(dir) + "/ln" + job->Name).c_str(), sizeof link->LinkPath);
  FUNC_CopyText(link->TargetPath, (std::string(dir) + "/" + "Program.bin").c_str(), sizeof link->TargetPath);
  if (access(link->LinkPath, F_OK) != 0) {
    result = UPDATE_LinkPackage(link);
    if (result != 0) return result;
    link->Linked = 1;
  }
  UPDATE_SetRate(20);
  return UPDATE_LaunchTool(dir, params);
}

// Makes sure a tool for the flash commands lies at /tmp/busybox: a link to /tmp/update
// when that exists, else a copy of this program. Returns 0 or the command's status.
int PlaceUpdateTool() {
  if (Readable(UPDATE_TOOL_PATH)) return 0;
  char command[512];
  if (Readable(kOtherTool)) {
    snprintf(command, sizeof command, "ln -s %s %s", kOtherTool, UPDATE_TOOL_PATH);
  } else {
    char self[64];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n < 0 || n >= static_cast<ssize_t>(sizeof self)) {
      UPDATE_LOG("read update link failed, error: %s\n", strerror(n < 0 ? errno : ENAMETOOLONG));
      return -1;
    }
    self[n] = '\0';
    char quoted[160];
    if (FUNC_ShellQuote(self, quoted, sizeof quoted) != 0) return -1;
    snprintf(command, sizeof command, "cp  -f %s %s", quoted, UPDATE_TOOL_PATH);
  }
  // ln and cp would write through a dangling link at the name: it is removed first.
  FUNC_ClearTmpName(UPDATE_TOOL_PATH);
  int status = FUNC_RunShell(command);
  if (status != 0) {
    UPDATE_LOG("exec cmd %s failed\n", command);
    return status;
  }
  return 0;
}

int InstallBranch(ComponentJob* job, int web_index) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  UPDATE_LoadLanguage();

  int result = PlaceUpdateTool();
  if (result != 0) return result;

  const SubImageEntry* custom = UPDATE_SubImageAt(job->SubImages, web_index + kCustomOffset);
  UPDATE_LOG_ONLY("customization length: %d.\n", custom != nullptr ? custom->FileLength : 0);
  if (custom != nullptr && custom->FileLength != 0 && (job->Mask & COMP_UBOOT) == 0) {
    UPDATE_LOG_ONLY("update custom file.\n");
    result = UPDATE_UnpackSubImage(job->PackagePath, custom->FileOffset, custom->FileLength, kCustomZip);
    if (result != 0) {
      UPDATE_LOG_ONLY("update unpack custom file failed.\n");
      return result;
    }
    UPDATE_LOG_ONLY("update UPDATE_LoadCustom.\n");
    if (UPDATE_LoadCustom(kCustomZip) != 0) UPDATE_LOG_ONLY("load custom failed.\n");
  }

  if ((job->Mask & 0x3f) != 0) UPDATE_StopJffs2Gc();

  for (const ComponentStep& step : kSteps) {
    if ((job->Mask & step.bit) != 0) {
      UPDATE_LOG("%s", step.start);
      const ImageSlot& slot = profile->Slots[step.slot];
      const SubImageEntry* entry = UPDATE_SubImageAt(job->SubImages, slot.Index);
      // A selected component that the package does not carry fails the pass before
      // anything is erased, whatever the step: the flash writer takes length 0 for "the
      // whole file", and a step that writes nothing must not report success.
      if (entry == nullptr || entry->FileLength == 0 || slot.Device == nullptr) {
        if (entry == nullptr || slot.Device == nullptr) {
          UPDATE_LOG("sub image %d is not in the package (%u entries)\n", slot.Index, job->SubImages->Count);
        } else {
          UPDATE_LOG("sub image %d is not in the package (length 0)\n", slot.Index);
        }
        if (step.failure != nullptr) UPDATE_LOG_ONLY("%s", step.failure);
        return -1;
      }
      LogTarget target = step.bit == COMP_UIMAGE ? LOG_BOTH : LOG_FILE_ONLY;
      UPDATE_Log(__FILE_NAME__, __LINE__, target,
                 "read FileName:%s, FileLength:%d, FileOffset: %d, FlashOffset:%d\n", entry->FileName,
                 entry->FileLength, entry->FileOffset, entry->FlashOffset);
      int status = UPDATE_WriteFlash(slot.Device, job->PackagePath, profile->Layout->Rows[step.row].Size,
                                     profile->StorageKind, static_cast<uint32_t>(entry->FileOffset),
                                     static_cast<uint32_t>(entry->FileLength),
                                     static_cast<uint32_t>(entry->FlashOffset), *job->Versions);
      if (status != 0 && step.failure != nullptr) {
        UPDATE_LOG_ONLY("%s", step.failure);
        return status;
      }
    }
    if (step.progress != 0) UPDATE_SetRate(static_cast<uint32_t>(step.progress));
  }
  return UPDATE_LoadSlave(job);
}

}  // namespace

int UPDATE_EntryPresent(const SubImageTable* table, int32_t index) {
  const SubImageEntry* entry = UPDATE_SubImageAt(table, index);
  return entry != nullptr && entry->FileLength != 0;
}

int UPDATE_InstallPass(ComponentJob* job, PackageLink* link) {
  link->Linked = 0;
  if (job->Request->ForceFlag != 1 && UPDATE_CheckPackageCrc(job->ExpectedCrc, job->PackagePath) != 0) {
    UPDATE_LOG("update check crc failed.\n");
    UPDATE_CleanAll();
    return -4;
  }

  UPDATE_LOG_ONLY("rm oem \n");
  char command[512];
  snprintf(command, sizeof command, "rm -rf %s", kOemDir);
  int status = FUNC_RunShell(command);
  if (status != 0) {
    UPDATE_LOG_ONLY("rm oem : %s failed.\n", command);
    return status;
  }

  const int web_index = UPDATE_CurrentProfile()->Slots[SLOT_ACTIVEX].Index;
  if ((job->Mask & COMP_HANDOVER) != 0 && UPDATE_EntryPresent(job->SubImages, web_index + kToolOffset)) {
    return HandOverBranch(job, link, UPDATE_SubImageAt(job->SubImages, web_index + kToolOffset));
  }
  return InstallBranch(job, web_index);
}
