#include "flash/flash_room.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/unique_fd.h"
#include "flash/storage_discovery.h"

namespace {

// The UBI volume ubiupdatevol writes for the tvconfig partition, and its sysfs folder.
constexpr const char* kTvconfigVolume = "/dev/ubi0_0";
constexpr const char* kTvconfigVolumeDir = "/sys/class/ubi/ubi0_0";

int Info(void* context, MtdGeometry* geometry) { return FLASH_MtdInfo(*static_cast<int*>(context), geometry); }

int BlockIsBad(void* context, uint64_t offset) { return FLASH_MtdBlockIsBad(*static_cast<int*>(context), offset); }

// The room of the MTD at device (see FLASH_MtdRoom for enough), or -1 when it is none
// (or cannot be opened).
int DeviceRoom(const char* device, FlashRoom* room, uint64_t enough) {
  UniqueFd fd(open(device, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.ok()) return -1;
  int raw = fd.get();
  const MtdReadOps ops = {&raw, Info, BlockIsBad, nullptr};
  return FLASH_MtdRoom(ops, room, enough) == 0 ? 0 : -1;
}

// A sysfs number of at most 32 bits; false when the file cannot be read or holds none.
bool ReadSysfsNumber(const char* path, uint64_t* value) {
  char text[32] = {};
  UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.ok() || read(fd.get(), text, sizeof text - 1) <= 0) return false;
  *value = UBI_ParseNumber(text, UINT32_MAX);
  return *value != 0;
}

}  // namespace

uint64_t FLASH_BlocksFor(uint64_t length, uint32_t erase_size) {
  if (erase_size == 0) return length;
  return (length + erase_size - 1) / erase_size * erase_size;
}

int FLASH_MtdRoom(const MtdReadOps& mtd, FlashRoom* room, uint64_t enough) {
  MtdGeometry geometry = {};
  const int info = mtd.Info(mtd.Context, &geometry);
  if (info != 0) return info;
  if (geometry.EraseSize == 0) return -EINVAL;
  const uint64_t blocks = geometry.Size / geometry.EraseSize;
  uint64_t good = 0;
  uint64_t b = 0;
  for (; b < blocks && (enough == 0 || good * geometry.EraseSize < enough); ++b) {
    const int bad = mtd.BlockIsBad(mtd.Context, b * geometry.EraseSize);
    // A device that keeps no bad blocks (NOR) has every block good.
    if (bad == -EOPNOTSUPP) {
      good = blocks;
      b = blocks;
      break;
    }
    if (bad < 0) return bad;
    if (bad == 0) ++good;
  }
  room->Bytes = good * geometry.EraseSize;
  room->EraseSize = geometry.EraseSize;
  room->GoodBlocks = static_cast<uint32_t>(good);
  room->Whole = b == blocks ? 1 : 0;
  return 0;
}

int FLASH_UbiVolumeRoom(const char* sysfs_dir, FlashRoom* room) {
  char path[256];
  uint64_t reserved = 0;
  uint64_t usable = 0;
  if (snprintf(path, sizeof path, "%s/reserved_ebs", sysfs_dir) >= static_cast<int>(sizeof path) ||
      !ReadSysfsNumber(path, &reserved)) {
    return -1;
  }
  if (snprintf(path, sizeof path, "%s/usable_eb_size", sysfs_dir) >= static_cast<int>(sizeof path) ||
      !ReadSysfsNumber(path, &usable)) {
    return -1;
  }
  room->Bytes = reserved * usable;
  room->EraseSize = 0;
  room->GoodBlocks = 0;
  return 0;
}

int FLASH_CheckFits(const char* what, FitTarget target, const char* device, uint32_t row_size, uint64_t length,
                    uint32_t flash_offset, FlashFit* fit, int whole_room, const MtdReadOps* device_ops) {
  FlashFit seen = {device, 0, length, 0, 0};
  if (fit == nullptr) fit = &seen;
  *fit = seen;
  if (target == FIT_UNCHECKED) return 0;
  // The tvconfig slot names its partition; ubiupdatevol writes the volume on it.
  if (target == FIT_UBI_VOLUME) device = kTvconfigVolume;
  FlashRoom room = {};
  bool known = false;
  if (target == FIT_NAND_PARTITION || target == FIT_NOR) {
    // A partition's count may stop once the image's blocks are found good. The image's
    // blocks are counted from the start, as nandwrite skips bad ones from the start.
    const uint64_t enough = whole_room != 0 || target == FIT_NOR ? 0 : (length != 0 ? length : 1);
    known = device_ops != nullptr ? FLASH_MtdRoom(*device_ops, &room, enough) == 0
                                  : DeviceRoom(target == FIT_NOR ? "/dev/mtd0" : device, &room, enough) == 0;
  } else {
    known = FLASH_UbiVolumeRoom(kTvconfigVolumeDir, &room) == 0;
  }
  fit->Target = target == FIT_NOR ? "/dev/mtd0" : device;
  fit->Known = known ? 1 : 0;
  fit->Need = target == FIT_NOR ? flash_offset + length : FLASH_BlocksFor(length, known ? room.EraseSize : 0);
  fit->Room = known ? room.Bytes : row_size;
  if (known && row_size != 0 && target != FIT_NOR && row_size < fit->Room) fit->Room = row_size;
  fit->GoodBlocks = room.GoodBlocks;
  const unsigned long long bytes = length;
  if (target == FIT_NOR) {
    // One device for every NOR partition: the region must end inside it.
    if (known && flash_offset + length > room.Bytes) {
      UPDATE_LOG("%s image %llu bytes at %u does not fit %s: %llu bytes.\n", what, bytes, flash_offset, device,
                 static_cast<unsigned long long>(room.Bytes));
      return -1;
    }
    return 0;
  }
  const uint64_t need = FLASH_BlocksFor(length, known ? room.EraseSize : 0);
  if (row_size != 0 && need > row_size) {
    UPDATE_LOG("%s image %llu bytes does not fit %s: its partition holds %u bytes.\n", what, bytes, device,
               row_size);
    return -1;
  }
  if (known && need > room.Bytes) {
    if (target == FIT_NAND_PARTITION) {
      UPDATE_LOG("%s image %llu bytes does not fit %s: %llu bytes in %u good blocks.\n", what, bytes, device,
                 static_cast<unsigned long long>(room.Bytes), room.GoodBlocks);
    } else {
      UPDATE_LOG("%s image %llu bytes does not fit %s: its volume holds %llu bytes.\n", what, bytes, device,
                 static_cast<unsigned long long>(room.Bytes));
    }
    return -1;
  }
  return 0;
}
