#include "install/tool_setup.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/shell.h"
#include "base/tmp_file.h"
#include "install/tool_extract.h"

namespace {

bool IsRunnable(const char* path) { return access(path, R_OK | X_OK) == 0; }

}  // namespace

int UPDATE_PlaceUpdateTool() {
  if (IsRunnable(UPDATE_TOOL_PATH)) return 0;
  char command[512];
  if (IsRunnable(UPDATE_OTHER_TOOL_PATH)) {
    snprintf(command, sizeof command, "ln -s %s %s", UPDATE_OTHER_TOOL_PATH, UPDATE_TOOL_PATH);
  } else {
    char self[64];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n < 0 || n >= static_cast<ssize_t>(sizeof self)) {
      UPDATE_LOG("read update link failed, error: %s\n", strerror(n < 0 ? errno : ENAMETOOLONG));
      return -1;
    }
    self[n] = '\0';
    char quoted[160];
    if (FUNC_ShellQuote(self, quoted, sizeof quoted) != 0) return -1;
    snprintf(command, sizeof command, "cp  -f %s %s", quoted, UPDATE_TOOL_PATH);
  }
  // ln and cp would write through a dangling link at the name: it is removed first.
  FUNC_ClearTmpName(UPDATE_TOOL_PATH);
  int status = FUNC_RunShell(command);
  if (status != 0) {
    UPDATE_LOG("exec cmd %s failed\n", command);
    return status;
  }
  return 0;
}
