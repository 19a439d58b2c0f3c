// Shared progress state of an update, written by the progress operations and read by
// the session's watch loop.
#pragma once

#include <pthread.h>
#include <sys/types.h>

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

// Reads the rate that a process wrote to the update rate file at path (the product
// passes PATH_UPDATE_RATE). Returns 0 with *percent set, -1 when the file is missing,
// not a plain file, or does not start with a number.
int UPDATE_ReadRate(const char* path, int32_t* percent);

// The session's decision that the run failed (its watch timed out or saw an error): from
// then on the worker starts no more flash writes (the flash writer and the installation
// passes ask before each). Set once; a run never takes it back.
void UPDATE_GiveUpRun();
// 1 once the session gave the run up, else 0.
int UPDATE_RunGivenUp();

// The packaged tool that a hand-over runs as a child process, followed by the session's
// watch through the rate file it writes. Guarded by the progress mutex.
// Records the tool's process id (the hand-over calls it once the child exists).
void UPDATE_ToolStarted(pid_t pid);
// Forgets it (the hand-over calls it when the child has ended, before reaping it).
void UPDATE_ToolEnded();
// 1 while a packaged tool runs, else 0.
int UPDATE_ToolRunning();
// Sends sig to the packaged tool's process group (the tool runs in a group of its own,
// so whatever it started gets the signal too) while the tool runs. Returns 0, or -1 when
// none runs.
int UPDATE_SignalTool(int sig);
