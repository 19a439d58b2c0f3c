// Where the boot environment lives: the storage kind announced on the kernel command
// line, the UBI devices and volumes in sysfs (with their nodes under /dev/shm), and the
// UBI volume "MPOOL" that holds the environment. Nothing here prints.
#pragma once

#include <cstdint>

#include "base/paths.h"

// Storage kinds, as announced by "ENV=" on the kernel command line.
enum StorageKind : uint32_t {
  STORAGE_SERIAL = 0,  // serial NOR flash
  STORAGE_NAND = 1,    // NAND flash with UBI
  STORAGE_EMMC = 2,    // eMMC
  STORAGE_UNKNOWN = 3,
};

constexpr int UBI_MAX_DEVICES = 16;
constexpr int UBI_MAX_VOLUMES = 16;

struct UbiVolume {
  int32_t Descriptor;       // -1 while not open
  uint32_t Number;
  uint32_t DataBytes;
  uint32_t UsableEbSize;
  uint32_t ReservedEbs;
  char Name[32];
};

struct UbiDevice {
  uint8_t Present;          // 1 when the device and all its volumes were read
  uint32_t Number;
  uint32_t VolumeCount;
  uint32_t EraseBlockSize;
  uint64_t TotalBytes;
  uint32_t MinIoSize;
  uint32_t MtdNumber;
  UbiVolume Volumes[UBI_MAX_VOLUMES];
};

struct UbiDeviceTable {
  UbiDevice Devices[UBI_MAX_DEVICES];
};

// The environment volume found by UBI_FindEnvVolume and sized by UBI_ReadVolumeSize.
struct UbiEnvVolume {
  uint32_t Device;
  uint32_t Volume;
  uint64_t DataBytes;
  uint32_t LebSize;
};

// The fixed places this module reads and writes. The product passes ENV_REAL_PATHS;
// tests pass trees under their build directory.
struct EnvPaths {
  const char* CmdLine;         // "/proc/cmdline"
  const char* UbiDevicesRoot;  // "/sys/devices/virtual/ubi"
  const char* UbiClassRoot;    // "/sys/class/ubi"
  const char* NodeDir;         // "/dev/shm"
};
inline constexpr EnvPaths ENV_REAL_PATHS = {PATH_KERNEL_CMDLINE, "/sys/devices/virtual/ubi",
                                            "/sys/class/ubi", "/dev/shm"};

// Sets *kind from the first "ENV=" of the kernel command line ("EMMC" 2, "SERIAL" 0,
// "NAND" 1, anything else 3; only the start of the value counts). Leaves *kind unchanged
// when the command line cannot be read or holds no "ENV=".
void ENV_ReadStorageKind(const EnvPaths& paths, uint32_t* kind);

// Fills the table from sysfs for devices and volumes 0 to 15 and makes a missing volume
// node "<node dir>/ubiD_V" with mknod through the shell. Unreadable devices and volumes
// are skipped.
void UBI_ScanDevices(const EnvPaths& paths, UbiDeviceTable* table);

// True when the UBI class directory can be opened.
bool UBI_ClassPresent(const EnvPaths& paths);
// True when a volume whose name begins with "MPOOL" was found (first in directory
// order) and its device and volume numbers were recorded in *volume.
bool UBI_FindEnvVolume(const EnvPaths& paths, UbiEnvVolume* volume);
// True when the data size and usable erase block size of the volume recorded in *volume
// were read into it.
bool UBI_ReadVolumeSize(const EnvPaths& paths, UbiEnvVolume* volume);

// Converts the first line of a sysfs text as a decimal number: leading blanks, then
// digits. Text that is not a number, or a number that does not fit in max, gives 0.
uint64_t UBI_ParseNumber(const char* text, uint64_t max);
