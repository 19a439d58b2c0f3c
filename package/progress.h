// Shared progress state of an update, written by the progress operations and read by
// the session's watch loop.
#pragma once

#include <pthread.h>

#include <cstdint>

struct ProgressState {
  int32_t ErrorCode;  // 0 while nothing failed
  int32_t Percent;    // 0..100
  int32_t Done;       // 1 when a run that installs nothing has finished
};

// Statically initialised, so usable from program start.
extern pthread_mutex_t g_ProgressMutex;
extern ProgressState g_Progress;

// Zero-fills ProgressState and the download status record (program start).
void UPDATE_ResetProgress();

// Under the progress mutex: a non-zero code is stored in ErrorCode alone; with code 0,
// Percent and Done are stored.
void UPDATE_SetProgress(int32_t code, int32_t percent, int32_t done);

// A consistent copy of ProgressState.
ProgressState UPDATE_GetProgress();

// The progress operation of the worker and the installation: while a cloud download
// runs in this process, percent (0..100) is first merged with the download rate
// (package/download_stat.h); then the update rate file and Percent are written, and
// 101 reports a failure (ErrorCode -1).
void UPDATE_SetRate(uint32_t percent);

// UPDATE_SetRate(101), then ErrorCode = code.
void UPDATE_ReportFailure(int32_t code);
