#include "base/tmp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int FUNC_ClearTmpName(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return errno == ENOENT ? 0 : -1;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (unlink(path) != 0 && errno != ENOENT) return -1;
  return 0;
}

int FUNC_CreateTmpFile(const char* path, int flags, mode_t mode, const TmpNameRace* race) {
  flags &= ~O_TRUNC;
  // Someone may create the name again between the removal and the creation: try a few
  // times, never opening what they made.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (FUNC_ClearTmpName(path) != 0) return -1;
    if (race != nullptr) race->Between(path, race->Context);
    int fd = open(path, flags | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

int FUNC_OpenTmpFile(const char* path, int flags, mode_t mode) {
  // O_NONBLOCK: a FIFO without a reader must not hold the update.
  int fd = open(path, (flags & ~(O_CREAT | O_EXCL | O_TRUNC)) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) {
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

int FUNC_IsOwnPlainFile(const char* path) {
  struct stat st;
  if (lstat(path, &st) != 0) return -1;
  return S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0 ? 1 : 0;
}
