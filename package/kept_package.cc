#include "package/kept_package.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_io.h"
#include "base/heap_buffer.h"
#include "base/log.h"
#include "base/text.h"
#include "base/tmp_file.h"
#include "base/unique_fd.h"
#include "package/package_checks.h"
#include "package/package_reader.h"
#include "package/stop_signals.h"

namespace {

constexpr size_t kCopyChunk = 256 * 1024;

// Only root or this user may change a folder's entries: it belongs to one of them and
// nobody else may write it, or it is sticky (others may add names, never replace ours).
bool FolderKept(const struct stat& st) {
  if (!S_ISDIR(st.st_mode)) return false;
  if (st.st_uid != 0 && st.st_uid != geteuid()) return false;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0;
}

// Removes the names in dir (the copy, and the second names an installation made beside
// it), then dir.
void RemoveFolder(const char* dir) {
  DIR* listing = opendir(dir);
  if (listing != nullptr) {
    const int fd = dirfd(listing);
    while (struct dirent* entry = readdir(listing)) {
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      if (unlinkat(fd, entry->d_name, 0) != 0 && errno == EISDIR) unlinkat(fd, entry->d_name, AT_REMOVEDIR);
    }
    closedir(listing);
  }
  rmdir(dir);
}

}  // namespace

KeptPackage::~KeptPackage() {
  if (dir_[0] == '\0') return;
  RemoveFolder(dir_);
  UPDATE_ForgetKeptCopy(dir_);
}

int UPDATE_PackageKeptByRoot(const char* path) {
  const size_t len = strlen(path);
  if (len == 0 || path[0] != '/' || len >= PACKAGE_NAME_SIZE) return 0;
  char prefix[PACKAGE_NAME_SIZE];
  struct stat st;
  // Every folder from the root down: none a link, each kept.
  if (lstat("/", &st) != 0 || !FolderKept(st)) return 0;
  for (size_t i = 1; i < len; ++i) {
    if (path[i] != '/') continue;
    memcpy(prefix, path, i);
    prefix[i] = '\0';
    if (lstat(prefix, &st) != 0 || !FolderKept(st)) return 0;
  }
  return FUNC_IsOwnPlainFile(path) == 1 && UPDATE_OnRamFs(path) == 1 ? 1 : 0;
}

int UPDATE_KeepPackageIn(const char* dir_template, const char* path, KeptPackage* kept) {
  if (UPDATE_PackageKeptByRoot(path) == 1) {
    FUNC_CopyText(kept->path_, path, sizeof kept->path_);
    UPDATE_LOG_ONLY("package %s: only root can change it, checked and installed where it is.\n", path);
    return 0;
  }
  UniqueFd in(UPDATE_OpenPackage(path));
  if (!in.ok()) {
    UPDATE_LOG("cannot copy the package %s to check it: %s\n", path, strerror(errno));
    return -1;
  }
  char dir[PACKAGE_NAME_SIZE];
  FUNC_CopyText(dir, dir_template, sizeof dir);
  if (mkdtemp(dir) == nullptr) {
    UPDATE_LOG("cannot make a private folder for the package: %s\n", strerror(errno));
    return -1;
  }
  // From here a stop signal removes the folder with what it holds (200 MiB of RAM).
  UPDATE_NoteKeptCopy(dir);
  char copy[PACKAGE_NAME_SIZE];
  if (snprintf(copy, sizeof copy, "%s/%s", dir, PACKAGE_NAME) >= static_cast<int>(sizeof copy)) {
    rmdir(dir);
    UPDATE_ForgetKeptCopy(dir);
    UPDATE_LOG("private folder name %s too long.\n", dir);
    return -1;
  }
  UniqueFd out(open(copy, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  HeapBuffer buffer(kCopyChunk);
  // Whatever fails leaves no part of a copy behind (/tmp is memory).
  auto fail = [&](const char* what) {
    UPDATE_LOG("cannot copy the package %s to %s: %s\n", path, what, strerror(errno));
    close(out.release());
    RemoveFolder(dir);
    UPDATE_ForgetKeptCopy(dir);
    return -1;
  };
  if (!out.ok() || buffer.get() == nullptr) return fail(copy);
  long long copied = 0;
  for (;;) {
    const ssize_t n = FUNC_ReadFull(in.get(), buffer.get(), kCopyChunk);
    if (n < 0) return fail(copy);
    if (n == 0) break;
    if (FUNC_WriteAll(out.get(), buffer.get(), static_cast<size_t>(n)) != 0) return fail(copy);
    copied += n;
    if (static_cast<size_t>(n) < kCopyChunk) break;
  }
  // The folder is the caller's from here: its destructor removes it.
  FUNC_CopyText(kept->dir_, dir, sizeof kept->dir_);
  FUNC_CopyText(kept->path_, copy, sizeof kept->path_);
  UPDATE_LOG_ONLY("package %s copied to %s (%lld bytes): the copy is checked and installed.\n", path, copy, copied);
  return 0;
}

int UPDATE_KeepPackage(const char* path, KeptPackage* kept) {
  return UPDATE_KeepPackageIn(KEPT_PACKAGE_DIR_TEMPLATE, path, kept);
}
