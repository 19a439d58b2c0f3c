/*
 * Derives two names for an update package from the request, the one the transport asks for and the
 * path where it lies on the device, and removes a run's temporary files with fixed shell commands.
 */
#include "package/package_names.h"

#include "base/paths.h"

#include <cstdio>

#include "base/shell.h"
#include "base/text.h"
#include "base/tmp_removal.h"

int UPDATE_GetPackageNames(const UpdateRequest* request, char* remote, char* local) {
  remote[0] = '\0';
  local[0] = '\0';
  const bool server = request->TransType == TRANS_TFTP || request->TransType == TRANS_FTP ||
                      request->TransType == TRANS_TFTP_ALT;
  // The cloud download always lands in /tmp/Program.bin: that file, and no file under
  // -path, is the one to check and install.
  if (request->PathFlag == 1 && request->TransType != TRANS_CLOUD) {
    int joined = snprintf(remote, PACKAGE_NAME_SIZE, "%s/%s", request->Path, PACKAGE_NAME);
    // snprintf returns the length it needed: a Path of 499 characters plus the 12 of
    // "/Program.bin" gives 511 and fits, 500 is refused.
    if (joined < 0 || joined >= PACKAGE_NAME_SIZE) {
      remote[0] = '\0';
      return -1;
    }
    // A server's path means nothing on the device; otherwise the file is used where it lies.
    FUNC_CopyText(local, server ? PATH_PACKAGE : remote, PACKAGE_NAME_SIZE);
    return 0;
  }
  FUNC_CopyText(remote, request->TransType == TRANS_CLOUD ? PATH_PACKAGE : PACKAGE_NAME, PACKAGE_NAME_SIZE);
  FUNC_CopyText(local, PATH_PACKAGE, PACKAGE_NAME_SIZE);
  return 0;
}

int UPDATE_CleanPackage() { return FUNC_RunTmpRemoval("rm -rf /tmp/Program.bin /tmp/psResult"); }

int UPDATE_CleanAll() {
  UPDATE_CleanPackage();
  return FUNC_RunTmpRemoval("rm -rf /tmp/update_rate.log");
}
