/*
 * Turns short procfs and sysfs texts into numbers and names, under roots the caller passes in
 * EnvPaths. UBI_ScanDevices tries a fixed grid of device and volume numbers, fills a table and has
 * nodes made for the volumes it could read. The environment volume is found separately:
 * UBI_FindEnvVolume searches the class directory and records two numbers, from which
 * UBI_ReadVolumeSize builds its paths, so the search must come first. A file that cannot be read
 * is a failure, whereas text that is no number simply counts as 0.
 */
#include "flash/storage_discovery.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "base/shell.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "package/update_request.h"

static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8,
              "a 32-bit readdir fails with EOVERFLOW on 64-bit entries: build with _FILE_OFFSET_BITS=64");

namespace {

using Fd = UniqueFd;

// Reads at most size - 1 bytes of a file into a zeroed buffer. False when the file
// cannot be opened or read.
bool ReadSmallFile(const char* path, char* buf, size_t size) {
  memset(buf, 0, size);
  Fd f(open(path, O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return false;
  // Holding back one byte of the zeroed buffer keeps the text terminated even when the file is
  // longer. An empty file counts as read and leaves an empty string; size must be at least 1.
  ssize_t n = read(f.fd, buf, size - 1);
  return n >= 0;
}

// Formats a path; false when it does not fit (the path is then never used).
template <typename... Args>
bool MakePath(char* out, size_t size, const char* format, Args... args) {
  int n = snprintf(out, size, format, args...);
  // snprintf returns the length the whole text needs without its terminator, so a result equal to
  // size already means a lost character. "ubi10_15" has 8 characters and is refused for a buffer
  // of 8.
  return n >= 0 && static_cast<size_t>(n) < size;
}

// Fails only when the file cannot be read. Text that is no number, or one above max, still returns
// true with *out set to 0.
bool ReadNumber(const char* path, size_t buffer_size, uint64_t max, uint64_t* out) {
  char buf[128];
  if (buffer_size > sizeof(buf)) buffer_size = sizeof(buf);
  if (!ReadSmallFile(path, buf, buffer_size)) return false;
  *out = UBI_ParseNumber(buf, max);
  return true;
}

// Parses "ubi<digits>_<digits>" at the start of an entry name.
// Reads the named sysfs numbers under dir (each below 2^32) into values, stopping at the
// first one that cannot be read. False then.
bool ReadNumbers(const char* dir, const char* const* files, int count, uint64_t* values) {
  for (int i = 0; i < count; ++i) {
    char path[PATH_MAX];
    // After a failure the remaining values stay unset, so callers must not use the array when the
    // result is false.
    if (!MakePath(path, sizeof(path), "%s/%s", dir, files[i]) || !ReadNumber(path, 32, UINT32_MAX, &values[i])) {
      return false;
    }
  }
  return true;
}

// Reads two numbers, the first of which must be followed by an underscore: "ubi0_3" gives 0 and 3,
// while "ubi0" fails. Text after the second number is ignored, and the outputs are written only on
// success.
bool ParseVolumeEntry(const char* name, uint32_t* device, uint32_t* volume) {
  if (strncmp(name, "ubi", 3) != 0) return false;
  const char* p = name + 3;
  uint64_t numbers[2];
  for (int i = 0; i < 2; ++i) {
    if (*p < '0' || *p > '9') return false;
    uint64_t v = 0;
    while (*p >= '0' && *p <= '9') {
      v = v * 10 + static_cast<uint64_t>(*p - '0');
      // Testing after each digit keeps v far from the 64-bit limit, however many digits the name
      // holds.
      if (v > UINT32_MAX) return false;
      ++p;
    }
    numbers[i] = v;
    if (i == 0) {
      if (*p != '_') return false;
      ++p;
    }
  }
  *device = static_cast<uint32_t>(numbers[0]);
  *volume = static_cast<uint32_t>(numbers[1]);
  return true;
}

// Makes the node "<node dir>/ubiD_V" from the volume's "dev" file ("major:minor") unless
// a file of that path already exists, which is left alone whatever its numbers.
void MakeVolumeNode(const char* node_dir, const char* volume_dir, uint32_t d, uint32_t v) {
  char path[PATH_MAX];
  char dev[64];
  if (!MakePath(path, sizeof(path), "%s/dev", volume_dir)) return;
  if (!ReadSmallFile(path, dev, sizeof(dev))) return;
  char node[PATH_MAX];
  if (!MakePath(node, sizeof(node), "%s/ubi%u_%u", node_dir, d, v)) return;
  struct stat st;
  // lstat does not follow links, so even a symbolic link that leads nowhere counts as existing.
  if (lstat(node, &st) == 0) return;
  // Parsing stops at the colon, so "250:3" gives major 250 here and minor 3 from the text behind
  // the colon.
  uint32_t major = static_cast<uint32_t>(UBI_ParseNumber(dev, UINT32_MAX));
  const char* colon = strrchr(dev, ':');
  uint32_t minor = colon ? static_cast<uint32_t>(UBI_ParseNumber(colon + 1, UINT32_MAX)) : 0;
  char quoted[PATH_MAX + 64];
  // The path becomes part of a shell command, so it is quoted to stay one word whatever characters
  // the node directory contains.
  if (FUNC_ShellQuote(node, quoted, sizeof(quoted)) != 0) return;
  char command[512];
  // A command of 512 characters or more does not fit, and no node is made then.
  if (!MakePath(command, sizeof(command), "mknod %s c %u %u", quoted, major, minor)) return;
  // Only a shell that cannot run counts as an error; the later open reports the rest.
  FUNC_RunShell(command);
}

}  // namespace

uint64_t UBI_ParseNumber(const char* text, uint64_t max) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  uint64_t value = 0;
  bool any = false;
  while (*p >= '0' && *p <= '9') {
    uint64_t digit = static_cast<uint64_t>(*p - '0');
    // Tests before multiplying, so value never exceeds max or wraps. With max 4294967295 and value
    // 429496729, a next digit 5 passes, since 4294967290 / 10 is 429496729, but a 6 gives
    // 429496728 and the result is 0. max must be 9 or more, or max - digit could wrap.
    if (value > (max - digit) / 10) return 0;  // does not fit: not a number of this field
    value = value * 10 + digit;
    any = true;
    ++p;
  }
  return any ? value : 0;
}

void ENV_ReadStorageKind(const EnvPaths& paths, uint32_t* kind) {
  Fd f(open(paths.CmdLine, O_RDONLY | O_CLOEXEC));
  if (f.fd < 0) return;
  char buf[2048] = {};
  if (read(f.fd, buf, sizeof(buf) - 1) < 0) return;
  const char* match = strstr(buf, "ENV=");
  if (match == nullptr) return;
  const char* value = strchr(match, '=') + 1;
  // Only the start is compared because the value is not cut off: the rest of the command line
  // follows it in buf.
  if (strncmp(value, "EMMC", 4) == 0) {
    *kind = STORAGE_EMMC;
  } else if (strncmp(value, "SERIAL", 6) == 0) {
    *kind = STORAGE_SERIAL;
  } else if (strncmp(value, "NAND", 4) == 0) {
    *kind = STORAGE_NAND;
  } else {
    *kind = STORAGE_UNKNOWN;
  }
}

void UBI_ScanDevices(const EnvPaths& paths, UbiDeviceTable* table) {
  for (uint32_t d = 0; d < UBI_MAX_DEVICES; ++d) {
    UbiDevice& dev = table->Devices[d];
    memset(&dev, 0, sizeof(dev));
    // The zero left by memset would be a valid descriptor, so unopened volumes need -1.
    for (UbiVolume& vol : dev.Volumes) vol.Descriptor = -1;

    char dir[PATH_MAX];
    // Leaving early here or below keeps the slot zeroed, with Present 0, so the table index still
    // equals the device number.
    if (!MakePath(dir, sizeof(dir), "%s/ubi%u", paths.UbiDevicesRoot, d)) continue;
    // The order of these names fixes the meaning of values[0] to values[4] below; change both
    // together.
    static const char* const kDeviceFiles[] = {"volumes_count", "eraseblock_size",
                                               "total_eraseblocks", "min_io_size", "mtd_num"};
    uint64_t values[5];
    if (!ReadNumbers(dir, kDeviceFiles, 5, values)) continue;
    dev.Number = d;
    dev.VolumeCount = static_cast<uint32_t>(values[0]);
    dev.EraseBlockSize = static_cast<uint32_t>(values[1]);
    dev.TotalBytes = values[2] * values[1];  // both below 2^32: no overflow
    dev.MinIoSize = static_cast<uint32_t>(values[3]);
    dev.MtdNumber = static_cast<uint32_t>(values[4]);

    uint32_t volumes_read = 0;
    // Tries all the numbers instead of stopping at VolumeCount, because volume numbers may have
    // gaps.
    for (uint32_t v = 0; v < UBI_MAX_VOLUMES; ++v) {
      char vdir[PATH_MAX];
      if (!MakePath(vdir, sizeof(vdir), "%s/ubi%u_%u", dir, d, v)) continue;
      static const char* const kVolumeFiles[] = {"usable_eb_size", "reserved_ebs", "data_bytes"};
      uint64_t vv[3];
      bool ok = ReadNumbers(vdir, kVolumeFiles, 3, vv);
      char name[128];
      char path[PATH_MAX];
      ok = ok && MakePath(path, sizeof(path), "%s/name", vdir) &&
           ReadSmallFile(path, name, sizeof(name));
      if (!ok) continue;
      UbiVolume& vol = dev.Volumes[v];
      vol.Number = v;
      vol.UsableEbSize = static_cast<uint32_t>(vv[0]);
      vol.ReservedEbs = static_cast<uint32_t>(vv[1]);
      vol.DataBytes = static_cast<uint32_t>(vv[2]);
      // Cuts the name at the newline. Without one, strcspn gives the full length and the write
      // lands on the terminator.
      name[strcspn(name, "\n")] = '\0';
      FUNC_CopyText(vol.Name, name, sizeof(vol.Name));  // keeps at most 31 characters
      ++volumes_read;
      MakeVolumeNode(paths.NodeDir, vdir, d, v);
    }
    // A device that announces 3 volumes of which 2 were read gets 0, though the entries already
    // filled remain. One that announces none gets 1.
    dev.Present = volumes_read == dev.VolumeCount ? 1 : 0;
  }
}

bool UBI_ClassPresent(const EnvPaths& paths) {
  DIR* dir = opendir(paths.UbiClassRoot);
  if (dir == nullptr) return false;
  closedir(dir);
  return true;
}

bool UBI_FindEnvVolume(const EnvPaths& paths, UbiEnvVolume* volume_out) {
  DIR* dir = opendir(paths.UbiClassRoot);
  if (dir == nullptr) return false;
  bool found = false;
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    char path[PATH_MAX];
    if (!MakePath(path, sizeof(path), "%s/%s/name", paths.UbiClassRoot, entry->d_name)) continue;
    char name[51];
    Fd f(open(path, O_RDONLY | O_CLOEXEC));
    if (f.fd < 0) continue;
    memset(name, 0, sizeof(name));
    if (read(f.fd, name, sizeof(name) - 1) < 0) continue;
    // Comparing just five characters lets a newline or a suffix follow the name.
    if (strncmp(name, "MPOOL", 5) != 0) continue;
    // The first match decides, even when its entry name cannot be read as ubiD_V.
    uint32_t device = 0;
    uint32_t volume = 0;
    if (ParseVolumeEntry(entry->d_name, &device, &volume)) {
      volume_out->Device = device;
      volume_out->Volume = volume;
      found = true;
    }
    break;
  }
  closedir(dir);
  return found;
}

bool UBI_ReadVolumeSize(const EnvPaths& paths, UbiEnvVolume* volume) {
  char dir[PATH_MAX];
  char path[PATH_MAX];
  if (!MakePath(dir, sizeof(dir), "%s/ubi%u_%u", paths.UbiClassRoot, volume->Device,
                volume->Volume)) {
    return false;
  }
  // Both numbers go into locals first, so *volume keeps its old sizes when either file cannot be
  // read.
  uint64_t data_bytes = 0;
  uint64_t leb_size = 0;
  if (!MakePath(path, sizeof(path), "%s/data_bytes", dir) ||
      !ReadNumber(path, 51, UINT64_MAX, &data_bytes)) {
    return false;
  }
  if (!MakePath(path, sizeof(path), "%s/usable_eb_size", dir) ||
      !ReadNumber(path, 51, UINT32_MAX, &leb_size)) {
    return false;
  }
  volume->DataBytes = data_bytes;
  volume->LebSize = static_cast<uint32_t>(leb_size);
  return true;
}
