#include "package/package_checks.h"

#include <errno.h>
#include <sys/statfs.h>

#include <cstring>

#include "base/paths.h"
#include "base/log.h"

namespace {

constexpr unsigned long kTmpfsMagic = 0x01021994;
constexpr unsigned long kRamfsMagic = 0x858458F6;
constexpr const char* kPackageName = "Program.bin";

}  // namespace

namespace {

// The file system type of path. Returns 0, or -1 with errno set.
int FsType(const char* path, unsigned long* type) {
  struct statfs fs;
  if (statfs(path, &fs) != 0) return -1;
  // f_type is signed on some libcs; the magic numbers are 32-bit patterns.
  *type = static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul;
  return 0;
}

bool IsRamType(unsigned long type) { return type == kTmpfsMagic || type == kRamfsMagic; }

}  // namespace

int UPDATE_OnRamFs(const char* path) {
  unsigned long type = 0;
  if (FsType(path, &type) != 0) return -1;
  return IsRamType(type) ? 1 : 0;
}

int UPDATE_IsRamFs(const char* path) {
  unsigned long type = 0;
  if (FsType(path, &type) != 0) {
    UPDATE_LOG("update check fs of file %s error %s.\n", path, strerror(errno));
    return 0;
  }
  if (IsRamType(type)) return 1;
  UPDATE_LOG("update file %s in fs 0x%lx (neither 0x%lx nor 0x%lx).\n", path, type, kTmpfsMagic,
             kRamfsMagic);
  return 0;
}

int UPDATE_NeedRamCopy(const char* path) {
  if (strcmp(path, PATH_PACKAGE) == 0) return 0;
  return UPDATE_IsRamFs(path) == 1 ? 0 : 1;
}

int UPDATE_GetPackageDir(const char* path, char* dir, unsigned long size) {
  if (size <= 1) return -1;
  // The packaged tool is told a directory and opens "Program.bin" in it, so the directory
  // is the one of this very file: the path must end in that name, as its last part.
  const size_t len = strlen(path);
  const size_t name_len = strlen(kPackageName);
  if (len < name_len || strcmp(path + len - name_len, kPackageName) != 0 ||
      (len > name_len && path[len - name_len - 1] != '/')) {
    UPDATE_LOG("update invalid bin file %s (no %s).\n", path, kPackageName);
    return -1;
  }
  const size_t n = len - name_len;
  if (n >= size) {
    UPDATE_LOG("update invalid bin file %s (unexpected size %u, max %u).\n", path,
               static_cast<unsigned>(n), static_cast<unsigned>(size - 1));
    return -1;
  }
  if (n == 0) {
    memcpy(dir, ".", 2);
  } else {
    memcpy(dir, path, n);
    dir[n] = '\0';
  }
  return 0;
}
