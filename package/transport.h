// Fetching the package: TFTP, FTP, cloud (HTTP) or local.
#pragma once

#include "package/package_reader.h"

constexpr int FETCH_CMD_SIZE = 512;
constexpr int TFTP_BLOCK_SIZE = 8192;
constexpr int FETCH_ATTEMPTS = 3;

// Fetches the package (when the transport downloads) and fills head (the 256-byte region
// and its NUL) and compat (1792 bytes) from it. Returns 0, UPDATE_GetPackage's non-zero result, or -1.
int UPDATE_GetPackageHead(int trans_type, const char* remote, const char* user, const char* password,
                          const char* remote_name, const char* cloud_url, HeadBuffer& head, char* compat);

// Brings the package onto the device: TFTP/FTP by command (3 attempts one second apart),
// cloud by HTTP; local and web fetch nothing. 0 when it is there, -1 when the command
// failed three times, or the non-zero result of UPDATE_BuildFetchCmd.
int UPDATE_GetPackage(int trans_type, const char* remote, const char* user, const char* password,
                      const char* remote_name, const char* cloud_url);

// TFTP/FTP: formats the download command into cmd (FETCH_CMD_SIZE bytes), every request
// value quoted as one shell word; returns 0, or -1 when it does not fit (nothing is then
// run). Cloud: runs the whole download and returns UPDATE_CloudDownload's result.
// Other types: returns 0.
int UPDATE_BuildFetchCmd(int trans_type, const char* remote, const char* user, const char* password,
                         const char* remote_name, const char* cloud_url, char* cmd);

// A /tmp/Program.bin that is not a plain file of this program's user, or that group or
// others may write, was left (or could have been changed) by someone else: it is removed
// and 1 returned, so that it is downloaded again and never resumed or installed. 0 when
// the file there is this program's own or nothing is there.
int UPDATE_PackageLeftByOther();
