// The update session: run from RAM, single instance, log, worker, watch, outcome, reboot.
#pragma once

#include "front/update_request.h"

// Runs a whole update for the parsed request and returns the exit status. Takes
// ownership of request (heap, calloc).
int UPDATE_RunSession(int argc, char** argv, UpdateRequest* request);

// The reboot sequence: sync and SIGTERM to process 1 after 6, 2 and 1 seconds, then
// "r" to /proc/rmc/test. Returns after the last step.
void UPDATE_Reboot();
