// The update rate file and the failure report, the progress operations of the worker
// and the installation.
#include <fcntl.h>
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
