#include "flash/env_store.h"

#include <fcntl.h>
#include <mtd/ubi-user.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "base/file_io.h"
#include "base/heap_buffer.h"
#include "base/little_endian.h"
#include "base/unique_fd.h"
#include "flash/env_context.h"

namespace {

// Largest erase block the store accepts: a block is held in memory while it changes,
// and a garbage size from sysfs must not turn into a huge allocation.
constexpr uint32_t kMaxLebSize = 64u << 20;

using Fd = UniqueFd;

// The CRC table is built at compile time: no run-time initialisation to guard.
struct CrcTable {
  uint32_t Entries[256];
  constexpr CrcTable() : Entries() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      Entries[i] = c;
    }
  }
};
constexpr CrcTable kCrcTable;

// Length of the record at data-area position pos: up to its NUL or the end of the area.
// Records are taken whole, however long, so a long record written by the boot loader is
// never cut into pieces and rewritten split.
size_t RecordLength(const uint8_t* data, size_t pos) {
  const void* nul = memchr(data + pos, '\0', ENV_DATA_SIZE - pos);
  return nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - (data + pos))
             : ENV_DATA_SIZE - pos;
}

// True when the record of length len is "name=...". A record's name ends at its first
// "=", so a name that holds "=" names no record (on "a=b=c" the name is "a", not "a=b").
bool RecordHasName(const uint8_t* record, size_t len, const char* name, size_t name_len) {
  return len > name_len && memchr(name, '=', name_len) == nullptr && memcmp(record, name, name_len) == 0 &&
         record[name_len] == '=';
}

// Common checks of load and store: the handle's kind and the copy offsets.
int CheckKind(const EnvHandle& slot) {
  if (slot.Kind == STORAGE_SERIAL) return ENV_NOT_AVAILABLE;
  if (slot.Kind == STORAGE_EMMC) return ENV_NOT_SUPPORTED;
  if (slot.Kind != STORAGE_NAND) return ENV_FAILED;
  return ENV_OK;
}

}  // namespace

EnvHandle* ENV_HandleSlot(EnvContext& env, int handle) {
  if (handle < 0 || handle >= ENV_HANDLE_SLOTS) return nullptr;
  return &env.Slots[handle];
}

bool ENV_HandleValid(EnvContext& env, int handle) {
  const EnvHandle* slot = ENV_HandleSlot(env, handle);
  return slot != nullptr && slot->Open == 1;
}

uint32_t ENV_Crc32(uint32_t previous, const uint8_t* data, size_t length) {
  uint32_t c = previous ^ 0xFFFFFFFFu;
  for (size_t i = 0; i < length; ++i) c = kCrcTable.Entries[(c ^ data[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool ENV_ImageConsistent(const uint8_t* image) {
  return LoadLe32(image) == ENV_Crc32(0, image + ENV_DATA_OFFSET, ENV_DATA_SIZE);
}

int ENV_UbiLebChange(int fd, uint32_t block, uint32_t bytes) {
  struct ubi_leb_change_req req;
  memset(&req, 0, sizeof(req));
  req.lnum = static_cast<__s32>(block);
  req.bytes = static_cast<__s32>(bytes);
  req.dtype = 2;
  return ioctl(fd, UBI_IOCEBCH, &req) < 0 ? -1 : 0;
}

int ENV_WriteVolume(const char* node, uint64_t pos, const uint8_t* data, size_t len,
                    uint32_t leb_size, EnvLebChangeFn change) {
  if (leb_size == 0 || leb_size > kMaxLebSize) return -1;
  Fd f(open(node, O_RDWR | O_CLOEXEC));
  if (f.fd < 0) return -1;
  HeapBuffer block(leb_size);
  if (block.get() == nullptr) return -1;
  while (len > 0) {
    uint64_t number = pos / leb_size;
    uint64_t in_block = pos % leb_size;
    off_t start = static_cast<off_t>(number * leb_size);
    if (number > INT32_MAX || lseek(f.fd, start, SEEK_SET) != start) return -1;
    // The whole block must be read: a short read would write stale bytes back.
    if (FUNC_ReadFull(f.fd, block.get(), leb_size) != static_cast<ssize_t>(leb_size)) return -1;
    size_t chunk = leb_size - in_block;
    if (chunk > len) chunk = len;
    memcpy(block.get() + in_block, data, chunk);
    // UBI keeps the old block until the whole new one has been written, so an
    // interrupted store leaves every block either old or new.
    if (change(f.fd, static_cast<uint32_t>(number), leb_size) != 0) return -1;
    if (lseek(f.fd, start, SEEK_SET) != start) return -1;
    if (FUNC_WriteAll(f.fd, block.get(), leb_size) != 0) return -1;
    pos += chunk;
    data += chunk;
    len -= chunk;
  }
  return 0;
}

int MI_FLASH_LoadEnv(EnvContext& env, int handle, uint32_t, uint8_t* image) {
  if (!ENV_HandleValid(env, handle)) return ENV_BAD_HANDLE;
  if (image == nullptr) return ENV_MISSING;
  EnvHandle& slot = *ENV_HandleSlot(env, handle);
  slot.Loaded = 0;
  int rc = CheckKind(slot);
  if (rc != ENV_OK) return rc;
  const EnvPaths& paths = env.System.Paths;
  if (!UBI_ClassPresent(paths) || !UBI_FindEnvVolume(paths, &env.EnvVolume) ||
      !UBI_ReadVolumeSize(paths, &env.EnvVolume)) {
    return ENV_FAILED;
  }
  const UbiEnvVolume& vol = env.EnvVolume;
  // Each copy must lie in one erase block of its own at the end of the volume; other
  // sizes from sysfs (zero, garbage, too small a volume) would make copies overlap.
  if (vol.LebSize < ENV_IMAGE_SIZE || vol.LebSize > kMaxLebSize ||
      vol.DataBytes < 2 * static_cast<uint64_t>(vol.LebSize) ||
      vol.DataBytes > static_cast<uint64_t>(INT64_MAX)) {
    return ENV_FAILED;
  }
  uint64_t primary = vol.DataBytes - 2 * static_cast<uint64_t>(vol.LebSize);
  uint64_t backup = vol.DataBytes - vol.LebSize;
  char node[sizeof(slot.Node)];
  int n = snprintf(node, sizeof(node), "%s/ubi%u_%u", paths.NodeDir, vol.Device, vol.Volume);
  if (n < 0 || static_cast<size_t>(n) >= sizeof(node)) return ENV_FAILED;

  Fd f(open(node, O_RDWR | O_CLOEXEC));
  if (f.fd < 0) return ENV_FAILED;
  if (lseek(f.fd, static_cast<off_t>(primary), SEEK_SET) != static_cast<off_t>(primary)) {
    return ENV_FAILED;
  }
  if (read(f.fd, image, ENV_IMAGE_SIZE) != static_cast<ssize_t>(ENV_IMAGE_SIZE)) return ENV_FAILED;
  // The backup copy is never read: a bad primary fails the load, and the layer above
  // then refuses to store, so a good backup is never overwritten from a bad primary.
  if (!ENV_ImageConsistent(image)) return ENV_FAILED;
  memcpy(slot.Node, node, sizeof(node));
  slot.PrimaryOffset = primary;
  slot.BackupOffset = backup;
  slot.LebSize = vol.LebSize;
  slot.Loaded = 1;
  return ENV_OK;
}

int MI_FLASH_StoreEnv(EnvContext& env, int handle, uint32_t, const uint8_t* image) {
  if (!ENV_HandleValid(env, handle)) return ENV_BAD_HANDLE;
  if (image == nullptr) return ENV_MISSING;
  EnvHandle& slot = *ENV_HandleSlot(env, handle);
  int rc = CheckKind(slot);
  if (rc != ENV_OK) return rc;
  if (!ENV_ImageConsistent(image) || slot.Loaded != 1) return ENV_FAILED;
  // Primary first, then backup; the backup is written even when the primary failed, so
  // that at least one copy holds the new environment.
  const EnvLebChangeFn change = env.System.LebChange;
  int primary =
      ENV_WriteVolume(slot.Node, slot.PrimaryOffset, image, ENV_IMAGE_SIZE, slot.LebSize, change);
  int backup =
      ENV_WriteVolume(slot.Node, slot.BackupOffset, image, ENV_IMAGE_SIZE, slot.LebSize, change);
  return primary == 0 && backup == 0 ? ENV_OK : ENV_FAILED;
}

int MI_FLASH_GetEnv(EnvContext& env, int handle, const uint8_t* image, const char* name,
                    char* value) {
  if (!ENV_HandleValid(env, handle)) return ENV_BAD_HANDLE;
  if (image == nullptr || name == nullptr || value == nullptr) return ENV_MISSING;
  const uint8_t* data = image + ENV_DATA_OFFSET;
  size_t name_len = strlen(name);
  if (name_len == 0) return ENV_FAILED;
  for (size_t pos = 0; pos < ENV_DATA_SIZE;) {
    size_t len = RecordLength(data, pos);
    if (len == 0) break;
    if (RecordHasName(data + pos, len, name, name_len)) {
      size_t value_len = len - name_len - 1;
      // Longer than the caller's 2048 bytes: report it absent rather than cut it.
      if (value_len > ENV_MAX_RECORD) return ENV_FAILED;
      memcpy(value, data + pos + name_len + 1, value_len);
      value[value_len] = '\0';
      return ENV_OK;
    }
    pos += len + 1;
  }
  return ENV_FAILED;
}

int MI_FLASH_SetEnv(EnvContext& env, int handle, uint8_t* image, const char* name,
                    const char* value) {
  if (!ENV_HandleValid(env, handle)) return ENV_BAD_HANDLE;
  if (image == nullptr || name == nullptr || value == nullptr) return ENV_MISSING;
  size_t name_len = strlen(name);
  size_t value_len = strlen(value);
  // A record the readers would split (over 2047 characters) is refused, not stored.
  if (name_len == 0 || strchr(name, '=') != nullptr || name_len + 1 + value_len > ENV_MAX_RECORD) {
    return ENV_FAILED;
  }
  HeapBuffer copy(ENV_IMAGE_SIZE);
  if (copy.get() == nullptr) return ENV_FAILED;
  memcpy(copy.get(), image, ENV_IMAGE_SIZE);
  memset(image, 0, ENV_IMAGE_SIZE);

  const uint8_t* src = copy.get() + ENV_DATA_OFFSET;
  uint8_t* out = image + ENV_DATA_OFFSET;
  size_t used = 0;
  for (size_t pos = 0; pos < ENV_DATA_SIZE;) {
    size_t len = RecordLength(src, pos);
    if (len == 0) break;
    if (!RecordHasName(src + pos, len, name, name_len)) {
      // Room for the record, its NUL and the end NUL; only an unterminated record that
      // runs to the end of the area can lack it.
      if (used + len + 2 > ENV_DATA_SIZE) return ENV_FAILED;
      memcpy(out + used, src + pos, len);
      used += len + 1;
    }
    pos += len + 1;
  }
  size_t record_len = name_len + 1 + value_len;
  // No room: the checksum stays 0, so the store refuses this image.
  if (used + record_len + 2 > ENV_DATA_SIZE) return ENV_FAILED;
  memcpy(out + used, name, name_len);
  out[used + name_len] = '=';
  memcpy(out + used + name_len + 1, value, value_len);
  StoreLe32(image, ENV_Crc32(0, out, ENV_DATA_SIZE));
  return ENV_OK;
}

int MI_FLASH_LoadEnv(int handle, uint32_t kind, uint8_t* image) {
  return MI_FLASH_LoadEnv(ENV_Process(), handle, kind, image);
}

int MI_FLASH_StoreEnv(int handle, uint32_t kind, const uint8_t* image) {
  return MI_FLASH_StoreEnv(ENV_Process(), handle, kind, image);
}

int MI_FLASH_GetEnv(int handle, const uint8_t* image, const char* name, char* value) {
  return MI_FLASH_GetEnv(ENV_Process(), handle, image, name, value);
}

int MI_FLASH_SetEnv(int handle, uint8_t* image, const char* name, const char* value) {
  return MI_FLASH_SetEnv(ENV_Process(), handle, image, name, value);
}
