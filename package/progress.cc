#include "package/progress.h"

#include <cstring>

#include "package/download_stat.h"

pthread_mutex_t g_ProgressMutex = PTHREAD_MUTEX_INITIALIZER;
ProgressState g_Progress = {0, 0, 0};

void UPDATE_ResetProgress() {
  pthread_mutex_lock(&g_ProgressMutex);
  g_Progress = ProgressState{0, 0, 0};
  memset(&g_DownloadStat, 0, sizeof g_DownloadStat);
  pthread_mutex_unlock(&g_ProgressMutex);
}

void UPDATE_SetProgress(int32_t code, int32_t percent, int32_t done) {
  pthread_mutex_lock(&g_ProgressMutex);
  if (code != 0) {
    g_Progress.ErrorCode = code;
  } else {
    g_Progress.Percent = percent;
    g_Progress.Done = done;
  }
  pthread_mutex_unlock(&g_ProgressMutex);
}

ProgressState UPDATE_GetProgress() {
  pthread_mutex_lock(&g_ProgressMutex);
  ProgressState copy = g_Progress;
  pthread_mutex_unlock(&g_ProgressMutex);
  return copy;
}
