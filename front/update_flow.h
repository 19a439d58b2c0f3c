// The update flow that the worker thread runs.
#pragma once

#include "package/update_request.h"

// Fetch, table, boot loader prompt, validity, environment refresh, then verify only or
// install. Reports its end only through the progress operations (failure code, done
// mark, or 100 %). Returns the same code (0 on success), used by nobody but tests.
int UPDATE_LoadUpdate(UpdateRequest* request);
