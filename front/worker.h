// The worker thread of an update session and its flow.
#pragma once

#include "package/update_request.h"

// Starts the detached worker thread running UPDATE_LoadUpdate on its own heap copy of
// request (the caller keeps and frees its own). Returns 0, or -1 when the copy, the
// thread attributes or the thread cannot be made.
int UPDATE_StartWorker(const UpdateRequest* request);

// Waits up to seconds for every started worker to return. Returns 0 when none runs any
// more, -1 when one still runs after the bound.
int UPDATE_WaitWorkerEnd(unsigned seconds);

// The worker flow: fetch, table, boot loader prompt, validity, environment refresh,
// then verify only or install. Reports its end only through the progress operations
// (failure code, done mark, or 100 %). Returns the same code (0 on success), used by
// nobody but tests.
int UPDATE_LoadUpdate(UpdateRequest* request);
