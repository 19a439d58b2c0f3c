#include "package/progress.h"

#include <signal.h>

#include <atomic>
#include <cstring>

#include "package/download_stat.h"
#include "package/stop_signals.h"

pthread_mutex_t g_ProgressMutex = PTHREAD_MUTEX_INITIALIZER;
ProgressState g_Progress = {0, 0, 0};

namespace {
// 0 while no packaged tool runs.
pid_t g_tool_pid = 0;
std::atomic<int> g_given_up{0};
}  // namespace

void UPDATE_GiveUpRun() { g_given_up = 1; }

int UPDATE_RunGivenUp() { return g_given_up.load(); }

void UPDATE_ResetProgress() {
  pthread_mutex_lock(&g_ProgressMutex);
  g_Progress = ProgressState{0, 0, 0};
  g_given_up = 0;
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
  UPDATE_NoteToolGroup(pid);
}

void UPDATE_ToolEnded() {
  UPDATE_NoteToolGroup(0);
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
  int result = -1;
  if (g_tool_pid > 0) {
    // The tool leads its own group; where it could not be made one, the tool alone.
    result = kill(-g_tool_pid, sig);
    if (result != 0) result = kill(g_tool_pid, sig);
  }
  pthread_mutex_unlock(&g_ProgressMutex);
  return result == 0 ? 0 : -1;
}
