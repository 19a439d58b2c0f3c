// Reading back what a writer put on flash and comparing it with the digest the
// verification pass took of the package's region: a writer that exits 0 after putting
// other bytes on flash (a weak page, an ECC failure, a faulty utility) is caught here.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "package/verify_pass.h"

struct MtdGeometry {
  uint8_t Type;        // MTD_NANDFLASH, MTD_NORFLASH, ...
  uint64_t Size;       // bytes of the device
  uint32_t EraseSize;  // bytes of an erase block
};

// What the read-back does to a device: the product works on an open descriptor, tests
// pass a fake MTD.
struct MtdReadOps {
  void* Context;
  // MEMGETINFO. Returns 0, -ENOTTY when the device is no MTD (a UBI volume), else -errno.
  int (*Info)(void* context, MtdGeometry* geometry);
  // MEMGETBADBLOCK for the block at offset. Returns 1 when it is bad, 0 when good,
  // -EOPNOTSUPP when the device keeps no bad blocks, else -errno.
  int (*BlockIsBad)(void* context, uint64_t offset);
  // Reads up to size bytes at offset. Returns the count (0 at the end of the device),
  // -EBADMSG when the flash could not correct them, else -errno.
  ssize_t (*Read)(void* context, uint64_t offset, uint8_t* buffer, size_t size);
};

// MEMGETINFO on the open fd, asked only of a character device. Returns 0, -ENOTTY when
// fd is no MTD (a plain file, a UBI volume), else -errno.
int FLASH_MtdInfo(int fd, MtdGeometry* geometry);
// MEMGETBADBLOCK for the block at offset. Returns 1 when it is bad, 0 when good, else
// -errno (-EOPNOTSUPP: the device keeps no bad blocks).
int FLASH_MtdBlockIsBad(int fd, uint64_t offset);

enum ReadBackResult {
  READBACK_EQUAL = 0,
  READBACK_DIFFERS,       // every byte read, their checksum is not the region's
  READBACK_UNCORRECTABLE, // EBADMSG at Offset
  READBACK_SHORT,         // the device's good blocks end after Offset bytes
  READBACK_ERROR,         // another error (Errno) at Offset
};

struct ReadBackReport {
  ReadBackResult Result;
  uint64_t Offset;    // device offset of the failing read, or bytes read when short
  uint32_t Crc;       // checksum of the bytes read
  int Errno;
  int BadBlocks;      // bad blocks skipped
};

// Reads length bytes from the start of the device as the NAND writer lays them out: on
// an MTD each erase block that MEMGETBADBLOCK calls bad is skipped (no query when the
// device keeps no bad blocks); anything else (a UBI volume) is read as it lies. Their
// checksum is compared with crc. Returns the result, with the details in *report.
ReadBackResult FLASH_ReadBack(const MtdReadOps& mtd, uint64_t length, uint32_t crc, ReadBackReport* report);

// Opens device read-only, reads back the region of digest and logs one line with the
// device, the bytes and the result ("read back /dev/mtd5: 3000011 bytes, equal, 1 bad
// block skipped."). Returns 0 when equal, -1 otherwise.
int FLASH_VerifyRegion(const char* device, const RegionDigest& digest);
