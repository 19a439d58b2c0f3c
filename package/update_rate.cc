// The update rate file and the failure report, the progress operations of the worker
// and the installation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "base/tmp_file.h"

#include "base/paths.h"
#include "package/download_stat.h"
#include "package/progress.h"

void UPDATE_SetRate(uint32_t percent) {
  pthread_mutex_lock(&g_ProgressMutex);
  bool cloud = g_DownloadStat.Url[0] != '\0';
  pthread_mutex_unlock(&g_ProgressMutex);
  if (percent <= 100 && cloud) UPDATE_MergeRate(&percent);

  int fd = FUNC_OpenTmpFile(PATH_UPDATE_RATE, O_WRONLY | O_TRUNC, 0644);
  if (fd >= 0) {
    char text[16];
    int len = snprintf(text, sizeof text, "%u", percent);
    if (len > 0 && write(fd, text, static_cast<size_t>(len)) < 0) {
      // The rate file is advisory for other programs; the in-memory progress below is
      // what the session acts on.
    }
    close(fd);
  }

  if (percent == 101) {
    UPDATE_SetProgress(-1, 0, 0);
  } else {
    UPDATE_SetProgress(0, static_cast<int32_t>(percent), 0);
  }
}

void UPDATE_ReportFailure(int32_t code) {
  UPDATE_SetRate(101);
  UPDATE_SetProgress(code, 0, 0);
}

int UPDATE_ReadRate(const char* path, int32_t* percent) {
  // Never through a link, and never blocking on a FIFO someone put there.
  int fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st;
  char text[16];
  ssize_t n = -1;
  // Only a file of this process's user that nobody else may write is a reading: anyone
  // could leave a file at the name to steer the watch.
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
      (st.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
    n = read(fd, text, sizeof text - 1);
  }
  close(fd);
  // A writer truncates before it writes: an empty file is no reading yet.
  if (n <= 0 || text[0] < '0' || text[0] > '9') return -1;
  text[n] = '\0';
  int32_t value = 0;
  for (const char* p = text; *p >= '0' && *p <= '9' && value < 1000; ++p) value = value * 10 + (*p - '0');
  *percent = value;
  return 0;
}
