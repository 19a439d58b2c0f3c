// Whether an image fits its target, asked before anything is erased: a partition erased
// for an image it cannot hold is left blank, and a recorder whose kernel partition is
// blank does not boot.
#pragma once

#include <cstdint>

#include "flash/read_back.h"

// What a target holds for an image, as its writer fills it.
struct FlashRoom {
  uint64_t Bytes;       // room for the image
  uint32_t EraseSize;   // erase block of an MTD, else 0
  uint32_t GoodBlocks;  // erase blocks MEMGETBADBLOCK does not call bad (an MTD only)
  int Whole;            // 1 when every block was counted
};

// Bytes an image of length takes on a device of erase_size blocks: whole blocks (the
// writer starts each block anew). erase_size 0: the length itself.
uint64_t FLASH_BlocksFor(uint64_t length, uint32_t erase_size);

// The room of a NAND partition through mtd: its good erase blocks, each erase_size bytes.
// With enough (not 0) the count stops at the first enough bytes of good blocks (Whole 0
// then): each block is one MEMGETBADBLOCK, and an installing run needs to know only that
// the image fits. Returns 0, -ENOTTY when the device is no MTD, else -errno.
int FLASH_MtdRoom(const MtdReadOps& mtd, FlashRoom* room, uint64_t enough = 0);

// The room of a UBI volume from its sysfs folder ("/sys/class/ubi/ubi0_0"): reserved
// erase blocks times their usable size. Returns 0, or -1 when it cannot be read.
int FLASH_UbiVolumeRoom(const char* sysfs_dir, FlashRoom* room);

// The writer a target has, as the flash write dispatcher chooses it.
enum FitTarget {
  FIT_NAND_PARTITION,  // nandwrite from the partition's first good block
  FIT_UBI_VOLUME,      // ubiupdatevol into the tvconfig volume
  FIT_NOR,             // flashcp into /dev/mtd0 at the flash offset
  FIT_UNCHECKED,       // a layout of its writer's own (boot loader), or nothing written
};

// Whether an image of length bytes fits device for its writer: within the layout row's
// size (row_size, 0: no bound) and, where the device answers, within the room it has
// (NAND: its good blocks, whole blocks counted; UBI: the volume's usable size; NOR: the
// device from flash_offset on). what names the image in the one line logged when it does
// not fit ("kernel image 18874368 bytes does not fit /dev/mtd4: 17694720 bytes in 135
// good blocks."). Returns 0 when it fits or the device cannot be asked (no MTD, no UBI
// in sysfs: the writer's own checks stay), -1 when it does not fit.
// With fit given, what was found is left there (for the plan a verify-only run prints);
// whole_room 0 lets a partition's count stop once the image is known to fit (Room is
// then only what was counted). device_ops, when given, is asked in place of the device
// the target opens (tests pass a fake MTD).
struct FlashFit {
  const char* Target;  // the device or volume written
  int Known;           // 1 when the device answered (Room is its own), else the row bounds
  uint64_t Need;       // bytes the image takes there
  uint64_t Room;       // bytes there are (0: nothing bounds the image)
  uint32_t GoodBlocks; // with Known on NAND
};
int FLASH_CheckFits(const char* what, FitTarget target, const char* device, uint32_t row_size, uint64_t length,
                    uint32_t flash_offset, FlashFit* fit = nullptr, int whole_room = 1,
                    const MtdReadOps* device_ops = nullptr);
