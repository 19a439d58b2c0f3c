// The worker thread of an update session: its start and the wait for its end.
#pragma once

#include "package/update_request.h"

// Starts the detached worker thread running UPDATE_LoadUpdate on its own copy of request
// (the caller keeps and frees its own). Returns 0, or -1 when the copy, the thread
// attributes or the thread cannot be made.
int UPDATE_StartWorker(const UpdateRequest* request);

// Waits up to seconds for every started worker to return. Returns 0 when none runs any
// more, -1 when one still runs after the bound.
int UPDATE_WaitWorkerEnd(unsigned seconds);
// The same, bounded in milliseconds.
int UPDATE_WaitWorkerEndMs(unsigned milliseconds);
