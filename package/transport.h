// Fetching the package: TFTP, FTP, cloud (HTTP) or local.
#pragma once

// Fetches the package (when the transport downloads) and fills head (256 bytes) and
// compat (1792 bytes) from it. Returns 0, UPDATE_GetPackage's non-zero result, or -1.
int UPDATE_GetPackageHead(int trans_type, const char* remote, const char* user, const char* password,
                          const char* remote_name, const char* cloud_url, char* head, char* compat);

// Brings the package onto the device. 0 when it is there, non-zero otherwise.
int UPDATE_GetPackage(int trans_type, const char* remote, const char* user, const char* password,
                      const char* remote_name, const char* cloud_url);
