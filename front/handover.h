// Hand-over of an update to the newer tool carried in the package.
#pragma once

#include <cstdint>

#include "package/update_request.h"

// Run by the entry when the parser found unrecognised words: fetches the package, checks
// it (board, versions unless forced, checksum), extracts its tool to "/tmp/busybox" and
// runs it with the same request. Returns the tool's status, or a failure code.
int UPDATE_HandOver(UpdateRequest* request, const char* extra);

// Parameter text of the entry's hand-over: components (exact), "-f ", "-w ", extra words.
void UPDATE_BuildHandOverArgs(const UpdateRequest* request, const char* extra, char* text);
