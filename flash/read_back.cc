/*
 * Reads a device from its start, leaves out erase blocks reported bad, and compares a running
 * checksum of the bytes with an expected one. FLASH_VerifyRegion opens the device, wraps the
 * descriptor in a Device context and passes it with three callbacks to FLASH_ReadBack, which
 * reaches the hardware only through them. Info has to run before the first Read, because it
 * records the ECC failure count that later reads are measured against. Every outcome of
 * FLASH_ReadBack passes through Finish into the report, from which FLASH_VerifyRegion picks its
 * log line.
 */
#include "flash/read_back.h"

#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/heap_buffer.h"
#include "base/log.h"
#include "base/progress_line.h"
#include "base/unique_fd.h"
#include "package/package_crc.h"

namespace {

constexpr size_t kChunkSize = 128 * 1024;

struct Device {
  int Fd;
  // Stays false unless both the geometry and the ECC query succeed; DeviceRead then relies on the
  // errors of pread alone.
  bool Ecc;         // the driver counts ECC failures (ECCGETSTATS)
  uint32_t Failed;  // its count of uncorrectable reads so far
  // For the progress line on a terminal.
  const char* Path;
  // Zero turns the progress line off, which also keeps the percentage from dividing by zero.
  uint64_t Length;  // bytes to read back
  uint64_t Done;    // bytes read so far
};

int DeviceInfo(void* context, MtdGeometry* geometry) {
  auto* device = static_cast<Device*>(context);
  const int info = FLASH_MtdInfo(device->Fd, geometry);
  if (info != 0) return info;
  mtd_ecc_stats stats;
  // The driver's count may already include older failures, so its value before the first read is
  // the baseline. If it stands at 7 here, only a change from 7 marks a read as failed.
  if (ioctl(device->Fd, ECCGETSTATS, &stats) == 0) {
    device->Ecc = true;
    device->Failed = stats.failed;
  }
  return 0;
}

int DeviceBlockIsBad(void* context, uint64_t offset) {
  return FLASH_MtdBlockIsBad(static_cast<Device*>(context)->Fd, offset);
}

// The MTD character device hands out the data of a page it could not correct and says
// so only in its ECC failure count; a UBI volume reports EBADMSG itself.
ssize_t DeviceRead(void* context, uint64_t offset, uint8_t* buffer, size_t size) {
  auto* device = static_cast<Device*>(context);
  ssize_t got;
  do {
    got = pread(device->Fd, buffer, size, static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  if (got < 0) return -errno;
  mtd_ecc_stats stats;
  // The new count becomes the baseline before the error is returned, so one failure is not
  // reported again by the next read.
  if (device->Ecc && ioctl(device->Fd, ECCGETSTATS, &stats) == 0 && stats.failed != device->Failed) {
    device->Failed = stats.failed;
    return -EBADMSG;
  }
  device->Done += static_cast<uint64_t>(got);
  if (device->Length != 0) {
    const uint64_t done = device->Done < device->Length ? device->Done : device->Length;
    FUNC_ProgressUpdate("reading back %s: %u%%", device->Path, static_cast<unsigned>(done * 100 / device->Length));
  }
  return got;
}

// Returns result unchanged so that an exit of FLASH_ReadBack can fill the report and return in one
// statement. Crc and BadBlocks keep what the loop has stored.
ReadBackResult Finish(ReadBackReport* report, ReadBackResult result, uint64_t offset, int error) {
  report->Result = result;
  report->Offset = offset;
  report->Errno = error;
  return result;
}

}  // namespace

int FLASH_MtdInfo(int fd, MtdGeometry* geometry) {
  // Only a character device can be an MTD partition; anything else is read as it is,
  // without asking (an emulator may answer an unknown request with ENOSYS, not ENOTTY).
  struct stat st;
  if (fstat(fd, &st) != 0) return -errno;
  if (!S_ISCHR(st.st_mode)) return -ENOTTY;
  mtd_info_user info;
  memset(&info, 0, sizeof info);
  if (ioctl(fd, MEMGETINFO, &info) != 0) return -errno;
  geometry->Type = info.type;
  geometry->Size = info.size;
  geometry->EraseSize = info.erasesize;
  return 0;
}

int FLASH_MtdBlockIsBad(int fd, uint64_t offset) {
  loff_t at = static_cast<loff_t>(offset);
  int bad = ioctl(fd, MEMGETBADBLOCK, &at);
  if (bad < 0) return -errno;
  // Folds any positive answer into 1, because FLASH_ReadBack tests for exactly 1.
  return bad > 0 ? 1 : 0;
}

ReadBackResult FLASH_ReadBack(const MtdReadOps& mtd, uint64_t length, uint32_t crc, ReadBackReport* report) {
  memset(report, 0, sizeof *report);
  report->Crc = PACKAGE_CRC_INIT;
  MtdGeometry geometry;
  memset(&geometry, 0, sizeof geometry);
  const int info = mtd.Info(mtd.Context, &geometry);
  // -ENOTTY is no failure here: the device is then read straight through, without geometry or bad
  // block queries.
  if (info != 0 && info != -ENOTTY) return Finish(report, READBACK_ERROR, 0, -info);
  const bool is_mtd = info == 0;
  // Zero means there are no erase blocks to respect. The tests on block and check_bad below also
  // keep pos % block from dividing by zero.
  const uint64_t block = is_mtd ? geometry.EraseSize : 0;
  bool check_bad = block != 0;
  HeapBuffer buffer(kChunkSize);
  if (buffer.get() == nullptr) return Finish(report, READBACK_ERROR, 0, ENOMEM);

  // pos is the place on the device, done the count of data bytes, and they part at each bad block.
  // With 131072-byte blocks and the second one bad, done is still 131072 when pos moves on to
  // 262144.
  uint64_t pos = 0;
  uint64_t done = 0;
  uint32_t value = PACKAGE_CRC_INIT;
  while (done < length) {
    // Bad blocks can push pos to the end before length bytes are found. Past this test pos is
    // below Size, so the subtraction further down cannot wrap.
    if (is_mtd && pos >= geometry.Size) return Finish(report, READBACK_SHORT, done, 0);
    if (check_bad && pos % block == 0) {
      const int bad = mtd.BlockIsBad(mtd.Context, pos);
      if (bad == 1) {
        ++report->BadBlocks;
        pos += block;
        continue;
      }
      // A device without bad blocks (NOR) has none for the writer to skip either.
      if (bad == -EOPNOTSUPP) check_bad = false;
      else if (bad < 0) return Finish(report, READBACK_ERROR, pos, -bad);
    }
    uint64_t want = length - done < kChunkSize ? length - done : kChunkSize;
    // Ends each read at the block boundary, so the next block is queried before any of it is read.
    // With 16384-byte blocks and a length of 20000, the reads ask for 16384 and then 3616 bytes.
    if (block != 0 && want > block - pos % block) want = block - pos % block;
    if (is_mtd && want > geometry.Size - pos) want = geometry.Size - pos;
    const ssize_t got = mtd.Read(mtd.Context, pos, buffer.get(), static_cast<size_t>(want));
    if (got == -EBADMSG) return Finish(report, READBACK_UNCORRECTABLE, pos, EBADMSG);
    if (got < 0) return Finish(report, READBACK_ERROR, pos, static_cast<int>(-got));
    if (got == 0) return Finish(report, READBACK_SHORT, done, 0);
    value = UPDATE_PackageCrcStep(buffer.get(), static_cast<uint64_t>(got), value);
    // Stored after each chunk, so a report of a later failure still holds the checksum of the
    // bytes read until then.
    report->Crc = value;
    // Advances by what was received, not by want; after a short read the loop goes on inside the
    // same block without a second query.
    pos += static_cast<uint64_t>(got);
    done += static_cast<uint64_t>(got);
  }
  return Finish(report, value == crc ? READBACK_EQUAL : READBACK_DIFFERS, pos, 0);
}

int FLASH_VerifyRegion(const char* device, const RegionDigest& digest) {
  const long long bytes = static_cast<long long>(digest.Length);
  UniqueFd fd(open(device, O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    UPDATE_LOG("read back %s: %lld bytes, cannot open it (%s).\n", device, bytes, strerror(errno));
    return -1;
  }
  // A length that is not positive becomes 0 instead of turning into a huge unsigned number.
  const uint64_t length = digest.Length > 0 ? static_cast<uint64_t>(digest.Length) : 0;
  // ops only points to this local, and the descriptor is borrowed from fd, so both must live until
  // FLASH_ReadBack returns.
  Device context = {fd.get(), false, 0, device, length, 0};
  const MtdReadOps ops = {&context, DeviceInfo, DeviceBlockIsBad, DeviceRead};
  ReadBackReport report;
  const ReadBackResult result = FLASH_ReadBack(ops, length, digest.Crc, &report);
  const unsigned long long at = report.Offset;
  switch (result) {
    case READBACK_EQUAL:
      if (report.BadBlocks == 0) {
        UPDATE_LOG("read back %s: %lld bytes, equal.\n", device, bytes);
      } else {
        UPDATE_LOG("read back %s: %lld bytes, equal, %d bad block%s skipped.\n", device, bytes, report.BadBlocks,
                   report.BadBlocks == 1 ? "" : "s");
      }
      return 0;
    case READBACK_DIFFERS:
      UPDATE_LOG("read back %s: %lld bytes, digest differs (crc %08x, expected %08x).\n", device, bytes, report.Crc,
                 digest.Crc);
      break;
    case READBACK_UNCORRECTABLE:
      UPDATE_LOG("read back %s: %lld bytes, uncorrectable read (EBADMSG) at 0x%llx.\n", device, bytes, at);
      break;
    case READBACK_SHORT:
      UPDATE_LOG("read back %s: %lld bytes, the device ends after %llu of them.\n", device, bytes, at);
      break;
    case READBACK_ERROR:
      UPDATE_LOG("read back %s: %lld bytes, read failed at 0x%llx (%s).\n", device, bytes, at,
                 strerror(report.Errno));
      break;
  }
  return -1;
}
