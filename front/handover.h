// Hand-over of an update to the newer tool carried in the package.
#pragma once

#include <cstdint>

#include "package/update_request.h"

// Run by the entry when the parser found unrecognised words: fetches the package, checks
// it (board, versions unless forced, checksum), extracts its tool to "/tmp/busybox" and
// runs it with the same request. Returns the tool's status, or a failure code.
int UPDATE_HandOver(UpdateRequest* request, const char* extra);

// Appends the hand-over word of a single component bit, "all " for exactly COMP_ALL, and
// for any other mask "all " when exact is 0, nothing when exact is 1. text: 512 bytes.
void UPDATE_AppendComponents(uint32_t mask, int exact, char* text);
// Appends " -f" when force is 1, then " -r" when reboot is 1, else " -w".
void UPDATE_AppendModes(int force, int reboot, char* text);
// Parameter text of the entry's hand-over: components (exact), "-f ", "-w ", extra words.
void UPDATE_BuildHandOverArgs(const UpdateRequest* request, const char* extra, char* text);

// Makes "/tmp/busybox" executable and runs "/tmp/busybox update -local DIR WORDS... -loop"
// without a shell, each word of params one argument. Returns 0 or the tool's non-zero
// status (-1 when it was killed by a signal).
int UPDATE_LaunchTool(const char* dir, const char* params);
