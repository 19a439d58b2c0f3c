// Where the package is asked for and where it lies on the device, and the removal of
// the temporary files of a run.
#pragma once

#include "package/update_request.h"

constexpr const char* PACKAGE_NAME = "Program.bin";
// Size of the remote name and local path buffers.
constexpr int PACKAGE_NAME_SIZE = 512;

// Fills remote (the name the transport asks for) and local (where the package lies),
// both PACKAGE_NAME_SIZE bytes, from TransType, PathFlag and Path (a cloud download is
// always "/tmp/Program.bin", where it lands). Returns 0, or -1
// (both texts empty) when Path + "/Program.bin" does not fit 511 characters: a cut name
// would name another file.
int UPDATE_GetPackageNames(const UpdateRequest* request, char* remote, char* local);

// Runs "rm -rf /tmp/Program.bin /tmp/psResult". Returns FUNC_RunShell's result.
int UPDATE_CleanPackage();
// UPDATE_CleanPackage, then "rm -rf /tmp/update_rate.log". Returns the last result.
int UPDATE_CleanAll();
