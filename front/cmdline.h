// The update command line: parser, usage text and server address check.
#pragma once

#include "package/update_request.h"

// What an option word takes as its value from the next word of the line.
enum OptionValue {
  VALUE_NONE,      // not an option with a value
  VALUE_REMOTE,    // -tftp, -ftp
  VALUE_PATH,      // -local, -path, -P
  VALUE_URL,       // -mycloud
  VALUE_USER,      // -u, -username
  VALUE_PASSWORD,  // -p, -password
};
OptionValue UPDATE_OptionValue(const char* word);

// Steps over argv[i] (i >= 1) as UPDATE_ParseArgs reads the line: when argv[i] is an
// option that takes the next word as its value, sets *value to its kind and returns
// i + 2; otherwise sets VALUE_NONE and returns i + 1. Anything that shows or checks
// option values walks the line with this, so it pairs them exactly as the parser does.
int UPDATE_NextArg(int argc, char** argv, int i, OptionValue* value);

// True when "-loop" stands on the line as a word of its own, not as an option's value
// (words paired as UPDATE_NextArg pairs them): the line comes from a hand-over.
bool UPDATE_HasRelaunchMark(int argc, char** argv);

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
