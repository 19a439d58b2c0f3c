// What SIGTERM or SIGINT does to an update run: the run's private copy of the package
// (package/kept_package.h), up to 200 MiB of RAM, is removed instead of staying until
// the reboot, the packaged tool's group is stopped with the same signal, and the
// process then ends by the signal as before. Nothing else a retry needs is touched.
#pragma once

#include <sys/types.h>

// Installs the handler for SIGTERM and SIGINT, except for a signal that is ignored
// (a run started in the background of a shell keeps ignoring SIGINT).
void UPDATE_CatchStopSignals();

// Records the folder of the private copy, made by mkdtemp, for the handler (the kept
// package calls it when the folder exists). A folder longer than the record is not
// recorded. One folder at a time: a second replaces the first.
void UPDATE_NoteKeptCopy(const char* dir);
// Forgets dir when it is the folder recorded (the kept package calls it once the folder
// is removed).
void UPDATE_ForgetKeptCopy(const char* dir);

// Records the process group of the packaged tool (0: none runs).
void UPDATE_NoteToolGroup(pid_t group);
