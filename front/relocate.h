// Running the update from a copy in RAM, so that it may rewrite the flash it came from.
#pragma once

// Returns 0 when the process already runs as "/tmp/memupdate" or "/tmp/busybox".
// Otherwise copies the executable to "/tmp/memupdate" and re-executes it with argv
// (no return on success). Returns -1 when the executable link cannot be read or is 64
// characters or longer, the copy's non-zero status, or -1 when the exec fails.
int UPDATE_RunFromRam(char** argv);
