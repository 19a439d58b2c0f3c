// The update command line: parser, usage text and server address check.
#pragma once

#include "package/update_request.h"

// Parses argv into request (zero-filled by the caller) and appends every unrecognised
// word plus one space to extra (EXTRA_ARGS_SIZE bytes). Returns 0, or -1 when a word
// was unrecognised or the arity check on argv[1] failed.
int UPDATE_ParseArgs(int argc, char** argv, UpdateRequest* request, char* extra);

// Prints the usage text on standard output.
void UPDATE_PrintUsage();

// 0 when the request needs no server (web, local, cloud) or Remote is a dotted quad;
// prints the usage and returns -1 for an empty Remote; otherwise logs
// "invalid remote address: %s" and returns the address check's result.
int UPDATE_CheckRemote(const UpdateRequest* request);

// Dotted-quad syntax check: 0 valid, -1 invalid.
int FUNC_CheckIpAddr(const char* text);
