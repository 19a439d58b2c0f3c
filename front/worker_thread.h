// The worker thread of an update session: its start and the wait for its end.
#pragma once

#include "package/update_request.h"

// Starts the worker thread running UPDATE_LoadUpdate on its own copy of request
// (the caller keeps and frees its own). Returns 0, or -1 when the copy, the thread
// attributes or the thread cannot be made.
int UPDATE_StartWorker(const UpdateRequest* request);
// Starts a worker thread running run(arg), counted as UPDATE_StartWorker's are (tests
// start their own). Returns 0, or -1 when it cannot be started.
int UPDATE_StartWorkerRunning(void (*run)(void*), void* arg);

// Waits up to seconds for every started worker to return, and for the thread of each
// one that returned to end (the libraries' per-thread clean-up). Returns 0 when none runs
// any more, -1 when one still runs after the bound.
int UPDATE_WaitWorkerEnd(unsigned seconds);
// The same, bounded in milliseconds. A worker's end wakes the wait at once; with
// bound_reached given, it is set to 1 when the wait lasted its whole bound (not woken by
// an end), else 0.
int UPDATE_WaitWorkerEndMs(unsigned milliseconds, int* bound_reached = nullptr);
