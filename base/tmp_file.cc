#include "base/tmp_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/log.h"

namespace {

// Folders nested deeper than this are not removed: a name in /tmp that deep is no fixed
// name of ours, and the bound keeps the descriptors and the stack small.
constexpr int kMaxDepth = 16;

// Removes everything inside the open folder dir, never following a link. Returns 0, or -1
// with errno set.
int EmptyFolder(int dir, int depth) {
  if (depth > kMaxDepth) {
    errno = ELOOP;
    return -1;
  }
  DIR* listing = fdopendir(dir);
  if (listing == nullptr) {
    close(dir);
    return -1;
  }
  int result = 0;
  // Entries are removed as they are read; a bounded number of rounds copes with a
  // listing that changes meanwhile.
  for (int round = 0; round < 4; ++round) {
    rewinddir(listing);
    bool removed_any = false;
    bool left_any = false;
    while (struct dirent* entry = readdir(listing)) {
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      if (unlinkat(dirfd(listing), name, 0) == 0) {
        removed_any = true;
        continue;
      }
      if (errno == ENOENT) continue;
      if (errno != EISDIR && errno != EPERM) {
        left_any = true;
        continue;
      }
      int sub = openat(dirfd(listing), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0 || EmptyFolder(sub, depth + 1) != 0 || unlinkat(dirfd(listing), name, AT_REMOVEDIR) != 0) {
        left_any = true;
        continue;
      }
      removed_any = true;
    }
    if (!left_any) break;
    if (!removed_any) {
      result = -1;
      break;
    }
  }
  int saved = errno;
  closedir(listing);
  errno = saved;
  return result;
}

bool OwnNotShared(const struct stat& st) {
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Logs, with its name, what lies at path and is about to be removed when it is not what
// this program leaves there (a plain file, or with folder a folder, of its own): a
// stranger's file, a link, a FIFO, a folder where a file belongs.
void LogForeign(const char* path, bool folder) {
  struct stat st;
  if (lstat(path, &st) != 0) return;
  const bool own = OwnNotShared(st) && (folder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode) && st.st_nlink == 1);
  if (own) return;
  UPDATE_LOG_ONLY("%s was not left by this program (%s): removed.\n", path,
                  S_ISDIR(st.st_mode) ? "a folder" : S_ISLNK(st.st_mode) ? "a link" : "a file");
}

}  // namespace

int FUNC_ClearTmpName(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
  if (!S_ISDIR(st.st_mode)) {
    if (unlink(path) != 0 && errno != ENOENT) return -1;
    return 0;
  }
  int dir = open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return errno == ENOENT ? 0 : -1;
  if (EmptyFolder(dir, 0) != 0) return -1;
  if (rmdir(path) != 0 && errno != ENOENT) return -1;
  return 0;
}

int FUNC_CreateTmpFile(const char* path, int flags, mode_t mode, const TmpNameRace* race) {
  flags &= ~O_TRUNC;
  LogForeign(path, false);
  // Someone may create the name again between the removal and the creation: try a few
  // times, never opening what they made.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (FUNC_ClearTmpName(path) != 0) return -1;
    if (race != nullptr) race->Between(path, race->Context);
    int fd = open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      // The umask may have taken bits away or (umask 0) left the caller's own.
      if (fchmod(fd, mode) != 0) {
        int saved = errno;
        close(fd);
        unlink(path);
        errno = saved;
        return -1;
      }
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  return -1;
}

int FUNC_OpenTmpFile(const char* path, int flags, mode_t mode) {
  // O_NONBLOCK: a FIFO without a reader must not hold the update.
  int fd = open(path, (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && OwnNotShared(st)) {
      int status = fcntl(fd, F_GETFL);
      if (status != -1) fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
      if ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
      }
      return fd;
    }
    close(fd);
  }
  return FUNC_CreateTmpFile(path, flags, mode);
}

int FUNC_PrepareTmpFile(const char* path, mode_t mode) {
  int fd = FUNC_CreateTmpFile(path, O_WRONLY, mode);
  if (fd < 0) return -1;
  close(fd);
  return 0;
}

int FUNC_MakeTmpDir(const char* path, mode_t mode, const TmpNameRace* race) {
  LogForeign(path, true);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (FUNC_ClearTmpName(path) != 0) return -1;
    if (race != nullptr) race->Between(path, race->Context);
    if (mkdir(path, mode) != 0) {
      if (errno == EEXIST) continue;
      return -1;
    }
    // The new folder is this process's, and in the sticky /tmp nobody else can rename or
    // remove it: setting the mode through the name reaches that folder.
    if (chmod(path, mode) != 0 || FUNC_IsOwnTmpDir(path) != 1) {
      int saved = errno;
      rmdir(path);
      errno = saved != 0 ? saved : EPERM;
      return -1;
    }
    return 0;
  }
  errno = EEXIST;
  return -1;
}

int FUNC_IsOwnTmpDir(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return -1;
  return S_ISDIR(st.st_mode) && OwnNotShared(st) ? 1 : 0;
}

int FUNC_IsOwnPlainFile(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return -1;
  return S_ISREG(st.st_mode) && OwnNotShared(st) ? 1 : 0;
}

int FUNC_IsOwnTmpFile(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return -1;
  return S_ISREG(st.st_mode) && st.st_nlink == 1 && OwnNotShared(st) ? 1 : 0;
}

int FUNC_KeepPeerFile(const char* path) {
  int own = FUNC_IsOwnTmpFile(path);
  if (own == 1) return 1;
  if (own < 0) return errno == ENOENT ? 0 : -1;
  UPDATE_LOG_ONLY("%s was not left by this program: removed.\n", path);
  return FUNC_ClearTmpName(path) == 0 ? 0 : -1;
}
