// The flash write dispatcher: puts one sub-image of the package into its partition by
// running one external command (our own flash applets or the device's NAND utilities).
#pragma once

#include <cstdint>

#include "package/validity.h"
#include "package/verify_pass.h"

// How the writer waits between attempts. The product sleeps; a test passes a pause that
// only records, so that it never waits real seconds.
struct FlashRetryPause {
  void (*Pause)(unsigned seconds);
};
// sleep(3).
extern const FlashRetryPause FLASH_SLEEP_PAUSE;

// Writes bytes [file_offset, file_offset + file_length) of package_path to device (on
// NOR: to "/dev/mtd0" at flash_offset). partition_size is ignored; storage_kind 1 is
// NOR, anything else NAND. On NAND each write by nandwrite (the partition) or
// ubiupdatevol (the tvconfig volume) is read back and compared with digest, the
// verification pass's digest of that region (flash/read_back.h); a mismatch is a
// failed attempt, and a partition is erased again before the next one. flashcp checks
// its own NOR writes; the boot loader's layout is nandwrite_mboot's own and is not read
// back. Returns 0 on success (also for the NAND configuration partition, which is only
// cleared in /var/runtime), the last erase command's status when a NAND erase failed
// ten times (an erase is retried one second apart, as a write is), and
// -1 when every attempt failed, when the boot argument refresh after a tvconfig write
// fails, or before anything runs when the command cannot be formed (a path with a
// blank, or a command of 512 characters or more) or a write to be read back has no
// digest of its region; also -1, before the next erase or write starts, once the session
// has given the run up (UPDATE_RunGivenUp). Between attempts it waits one second with
// pause. The versions choose what the configuration partition of the TV board needs
// afterwards.
int UPDATE_WriteFlash(const char* device, const char* package_path, uint32_t partition_size,
                      uint32_t storage_kind, uint32_t file_offset, uint32_t file_length,
                      uint32_t flash_offset, const RegionDigest* digest, const VersionTexts& versions,
                      const FlashRetryPause& pause = FLASH_SLEEP_PAUSE);

// The program UPDATE_WriteFlash runs to write device, or nullptr where this tool writes
// it itself (NOR) or nothing is written (the NAND configuration partition).
const char* FLASH_WriterProgram(const char* device, uint32_t storage_kind);
