// The update session: run from RAM, single instance, log, worker, watch, outcome, reboot.
#pragma once

#include "package/update_request.h"

// Runs a whole update for the parsed request and returns the exit status: 0, -1, the
// address check's result, the worker's error code or -5 (watch time-out). The request
// stays the caller's (the worker thread works on its own copy) and receives the
// outcome's reboot flag. A failed normal run reboots; a verify-only run never does.
int UPDATE_RunSession(int argc, char** argv, UpdateRequest* request);

// The reboot sequence: sync and SIGTERM to process 1 after 6, 2 and 1 seconds, then
// "r" to /proc/rmc/test. Returns after the last step.
void UPDATE_Reboot();

// Seconds the session waits, after the watch, for a worker that reported its end.
constexpr unsigned WORKER_END_WAIT = 30;
// Seconds a packaged tool that made no progress is given to end after SIGTERM, and then
// after SIGKILL.
constexpr unsigned TOOL_TERM_WAIT = 10;
constexpr unsigned TOOL_KILL_WAIT = 30;
