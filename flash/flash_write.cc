#include "flash/flash_write.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/paths.h"
#include "base/text.h"
#include "board/board_profile.h"
#include "flash/boot_env_refresh.h"
#include "flash/nvram.h"
#include "flash/read_back.h"
#include "base/program_runner.h"
#include "base/log.h"
#include "base/progress_line.h"
#include "base/shell.h"
#include "package/progress.h"
#include "package/update_request.h"
#include "package/validity.h"

namespace {

constexpr size_t kCommandSize = 512;
constexpr int kAttempts = 10;
// Build setting UPDATE_READBACK: off for a platform whose writer places data otherwise.
constexpr bool kReadBack = UPDATE_READBACK != 0;
// The volume ubiupdatevol writes for the tvconfig partition.
constexpr const char* kTvconfigVolume = "/dev/ubi0_0";
constexpr const char* kNandWriter = "/usr/sbin/nandwrite";
constexpr const char* kBootWriter = "/usr/sbin/nandwrite_mboot";
constexpr const char* kVolumeWriter = "/usr/sbin/ubiupdatevol";

void SleepSeconds(unsigned seconds) { sleep(seconds); }

enum Target { TARGET_OTHER, TARGET_BOOTLOADER, TARGET_CONFIG, TARGET_TVCONFIG };

Target FindTarget(const char* device) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  if (profile == nullptr) return TARGET_OTHER;
  auto is = [&](SlotId slot) {
    const char* path = profile->Slots[slot].Device;
    return path != nullptr && strcmp(path, device) == 0;
  };
  if (is(SLOT_UBOOT)) return TARGET_BOOTLOADER;
  if (is(SLOT_CONFIG)) return TARGET_CONFIG;
  if (is(SLOT_TVCONFIG)) return TARGET_TVCONFIG;
  return TARGET_OTHER;
}

// Formats a command into out. A command that would be cut is refused instead: cutting
// could drop or shorten the package path and write the wrong file.
__attribute__((format(printf, 2, 3))) int FormatCommand(char (&out)[kCommandSize], const char* format, ...) {
  va_list args;
  va_start(args, format);
  int length = vsnprintf(out, sizeof out, format, args);
  va_end(args);
  if (length < 0 || static_cast<size_t>(length) >= sizeof out) {
    UPDATE_LOG("Invalid argument: cmd len %d\n", length);
    return -1;
  }
  return 0;
}

// The command line is split at blanks without quoting and refuses words of 64 or more
// characters, so such a path would reach the tool as several words or never run: it is
// refused before anything runs (a NAND partition would otherwise be erased for nothing).
bool FitsOneWord(const char* path) { return strpbrk(path, " \t") == nullptr && strlen(path) < 64; }

// Once the session has given the run up, no erase or write starts: the device reboots
// into what the flash holds, and a late write would change it behind that decision.
bool GivenUp(const char* device) {
  if (UPDATE_RunGivenUp() == 0) return false;
  UPDATE_LOG("the update was given up: nothing more is written to %s.\n", device);
  return true;
}

// Runs the erase command. Returns its status (failure logged), or -1 when the run was
// given up.
int Erase(const char* erase, const char* device) {
  if (GivenUp(device)) return -1;
  UPDATE_LOG("%s\n", erase);
  int erased = FUNC_RunCmdLine(erase);
  if (erased != 0) {
    UPDATE_LOG_ONLY("Erase flash failed, err=%d\n", erased);
    UPDATE_LOG("Erase flash failed.\n");
  }
  return erased;
}

// Runs the erase command, at most kAttempts times one second apart, as the write is
// retried: an eraser that died, or a block that went bad under it (the next erase skips
// a block marked bad), would otherwise leave the partition blank for a step whose
// failure lets the pass go on. Returns 0, the last failed erase's status, or -1 once
// the run was given up.
int EraseAttempts(const char* erase, const char* device, const FlashRetryPause& pause) {
  int erased = -1;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    erased = Erase(erase, device);
    if (erased == 0 || (erased == -1 && UPDATE_RunGivenUp() != 0)) return erased;
    if (attempt < kAttempts - 1) pause.Pause(1);
  }
  return erased;
}

// Runs the NAND writer once. On a terminal a line names the partition while the writer
// runs (whatever the writer prints itself follows it, untouched) and then tells how the
// write ended. Returns the writer's status.
int RunWriter(const char* command, const char* device) {
  FUNC_ProgressShow("writing %s ... ", device);
  const int result = FUNC_RunCmdLine(command);
  if (result == 0) FUNC_ProgressShow("writing %s ... done", device);
  else FUNC_ProgressShow("writing %s ... failed (%d)", device, result);
  return result;
}

// Runs the NAND write command, at most kAttempts times one second apart. An attempt
// succeeds when the command exits 0 and, with readback given, the device reads back equal
// to digest; after a mismatch the partition is erased again with erase when given (the
// writer has programmed those pages, and a NAND page takes no second write before an
// erase; a volume update erases by itself). Returns 0, -1 after the last failed attempt
// or once the run was given up, or the status of a failed erase.
int RunNandAttempts(const char* device, const char* command, const char* erase, const char* readback,
                    const RegionDigest* digest, const FlashRetryPause& pause) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (GivenUp(device)) return -1;
    bool done = RunWriter(command, device) == 0;
    bool differs = false;
    if (done && readback != nullptr) {
      differs = FLASH_VerifyRegion(readback, *digest) != 0;
      done = !differs;
    }
    if (done) return 0;
    UPDATE_LOG("NAND flash write failed[%d].\n", attempt);
    if (attempt == kAttempts - 1) break;
    pause.Pause(1);
    if (differs && erase != nullptr) {
      int erased = EraseAttempts(erase, device, pause);
      if (erased != 0) return erased;
    }
  }
  UPDATE_LOG("NAND flash write final failed.\n");
  return -1;
}

}  // namespace

const FlashRetryPause FLASH_SLEEP_PAUSE = {SleepSeconds};

const char* FLASH_WriterProgram(const char* device, uint32_t storage_kind) {
  if (storage_kind == STORAGE_NOR) return nullptr;
  switch (FindTarget(device)) {
    case TARGET_BOOTLOADER: return kBootWriter;
    case TARGET_TVCONFIG: return kVolumeWriter;
    case TARGET_CONFIG: return nullptr;
    default: return kNandWriter;
  }
}

int UPDATE_WriteFlash(const char* device, const char* package_path, uint32_t /*partition_size*/,
                      uint32_t storage_kind, uint32_t file_offset, uint32_t file_length,
                      uint32_t flash_offset, const RegionDigest* digest, const VersionTexts& versions,
                      const FlashRetryPause& pause) {
  UPDATE_LOG("Begin write flash, mtd:%s\n", device);
  if (GivenUp(device)) return -1;
  Target target = FindTarget(device);
  if (storage_kind != STORAGE_NOR && target == TARGET_CONFIG) {
    FUNC_RunShell("rm -rf /var/runtime/*");
    UPDATE_LOG("rm -rf /var/runtime/*.\n");
    return 0;
  }
  if (!FitsOneWord(device) || !FitsOneWord(package_path)) {
    UPDATE_LOG("Invalid argument: path %s %s\n", device, package_path);
    return -1;
  }
  auto goff = static_cast<unsigned long>(file_offset);
  auto len = static_cast<unsigned long>(file_length);
  auto foff = static_cast<unsigned long>(flash_offset);
  char command[kCommandSize];

  if (storage_kind == STORAGE_NOR) {
    // NOR is one MTD device: the flash offset places the sub-image, the caller's
    // device names only which partition is meant.
    int formed = target == TARGET_CONFIG
                     ? FormatCommand(command, "%s flash_eraseall %s", PATH_PACKAGED_TOOL, device)
                     : FormatCommand(command, "%s flashcp -g %lu -l %lu -o %lu %s %s", PATH_PACKAGED_TOOL,
                                     goff, len, foff, package_path, PATH_NOR_DEVICE);
    if (formed != 0) return -1;
    UPDATE_LOG("%s\n", command);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      if (GivenUp(device)) return -1;
      int result = FUNC_RunCmdLine(command);
      if (result == 0) break;
      UPDATE_LOG("NOR flash write failed[%d] error [%d]\n", attempt, result);
      if (attempt == kAttempts - 1) {
        UPDATE_LOG("NOR flash write final failed.\n");
        return -1;
      }
      pause.Pause(1);
    }
    UPDATE_LOG("Write flash over.\n");
    return 0;
  }

  // The write command is formed before the erase: a partition must not be erased for
  // a write that cannot even be started.
  int formed = 0;
  if (target == TARGET_BOOTLOADER) {
    formed = FormatCommand(command, "%s -g %lu -l %lu -m %s", kBootWriter, goff, len, package_path);
  } else if (target == TARGET_TVCONFIG) {
    formed = FormatCommand(command, "%s %s --skip %lu -s %lu %s", kVolumeWriter, kTvconfigVolume, goff, len,
                           package_path);
  } else {
    formed = FormatCommand(command, "%s -p %s -g %lu -l %lu -m %s", kNandWriter, device, goff, len, package_path);
  }
  if (formed != 0) return -1;

  // Where the write is read back: the partition nandwrite writes, or the volume
  // ubiupdatevol writes. The digest is checked before anything is erased.
  const char* readback = target == TARGET_OTHER ? device : target == TARGET_TVCONFIG ? kTvconfigVolume : nullptr;
  if (kReadBack && readback != nullptr &&
      (digest == nullptr || digest->Complete != 1 || digest->Offset != file_offset || digest->Length != file_length)) {
    UPDATE_LOG("no digest of bytes %lu+%lu of the package, %s could not be read back.\n", goff, len, readback);
    return -1;
  }

  char erase[kCommandSize];
  if (target == TARGET_OTHER) {
    if (FormatCommand(erase, "%s flash_eraseall %s", PATH_PACKAGED_TOOL, device) != 0) return -1;
    int erased = EraseAttempts(erase, device, pause);
    if (erased != 0) return erased;
  } else if (target == TARGET_BOOTLOADER) {
    printf("MTD_BOOTLOAD\n");
  } else {
    int ignored = system("umount /config /Customer");
    (void)ignored;
    printf("MTD_TVCONFIG\n");
  }
  fflush(stdout);
  UPDATE_LOG("%s\n", command);
  const int written = RunNandAttempts(device, command, target == TARGET_OTHER ? erase : nullptr,
                                      kReadBack ? readback : nullptr, digest, pause);
  if (written != 0) return written;
  if (target == TARGET_BOOTLOADER) {
    UPDATE_LOG("%s is not read back: nandwrite_mboot lays the boot loader out in its own way.\n", device);
  } else if (!kReadBack && readback != nullptr) {
    UPDATE_LOG("%s is not read back: read-back is off in this build.\n", readback);
  }

  if (target == TARGET_TVCONFIG) {
    if (strncmp(versions.InstalledInner, "ENVRV300R002B06", 15) == 0) {
      NvramRecord record;
      memset(&record, 0, sizeof record);
      FUNC_CopyText(record.Name, "sync_mmap", sizeof record.Name);
      FUNC_CopyText(record.Value, "1", sizeof record.Value);
      SetEnvToFlash(&record);
    }
    // New memory settings that did not reach the boot environment would boot the new
    // firmware with the old ones.
    if (GivenUp(device)) return -1;
    if (UPDATE_RefreshEnv(versions.InstalledInner, versions.PackagePub) != 1) {
      UPDATE_LOG("Boot argument refresh after the tvconfig write failed.\n");
      return -1;
    }
  }
  UPDATE_LOG("Write flash over.\n");
  return 0;
}
