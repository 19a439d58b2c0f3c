#include "package/progress.h"

#include <signal.h>

#include <cstring>

#include "package/download_stat.h"

pthread_mutex_t g_ProgressMutex = PTHREAD_MUTEX_INITIALIZER;
ProgressState g_Progress = {0, 0, 0};

namespace {
// 0 while no packaged tool runs.
pid_t g_tool_pid = 0;
}  // namespace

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

void UPDATE_ToolStarted(pid_t pid) {
  pthread_mutex_lock(&g_ProgressMutex);
  g_tool_pid = pid;
  pthread_mutex_unlock(&g_ProgressMutex);
}

void UPDATE_ToolEnded() {
  pthread_mutex_lock(&g_ProgressMutex);
  g_tool_pid = 0;
  pthread_mutex_unlock(&g_ProgressMutex);
}

int UPDATE_ToolRunning() {
  pthread_mutex_lock(&g_ProgressMutex);
  int running = g_tool_pid > 0 ? 1 : 0;
  pthread_mutex_unlock(&g_ProgressMutex);
  return running;
}

int UPDATE_SignalTool(int sig) {
  // Under the mutex: the hand-over forgets the id before the child is reaped, so the
  // signal can only reach the tool (or its zombie), never a process that reused the id.
  pthread_mutex_lock(&g_ProgressMutex);
  int result = g_tool_pid > 0 ? kill(g_tool_pid, sig) : -1;
  pthread_mutex_unlock(&g_ProgressMutex);
  return result == 0 ? 0 : -1;
}
