#include "install/tool_setup.h"

#include "base/paths.h"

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
  if (IsRunnable(PATH_PACKAGED_TOOL)) return 0;
  char command[512];
  if (IsRunnable(PATH_OTHER_TOOL)) {
    snprintf(command, sizeof command, "ln -s %s %s", PATH_OTHER_TOOL, PATH_PACKAGED_TOOL);
  } else {
    char self[64];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self);
    if (n < 0 || n >= static_cast<ssize_t>(sizeof self)) {
      UPDATE_LOG("read update link failed, error: %s\n", strerror(n < 0 ? errno : ENAMETOOLONG));
      return -1;
    }
    self[n] = '\0';
    // A plain path stands bare, so the logged command reads "cp  -f /tmp/memupdate ...".
    char word[4 * sizeof self + 3];
    if (FUNC_ShellWord(self, word, sizeof word) != 0) return -1;
    snprintf(command, sizeof command, "cp  -f %s %s", word, PATH_PACKAGED_TOOL);
  }
  // ln and cp would write through a dangling link at the name: it is removed first.
  FUNC_ClearTmpName(PATH_PACKAGED_TOOL);
  int status = FUNC_RunShell(command);
  if (status != 0) {
    UPDATE_LOG("exec cmd %s failed\n", command);
    return status;
  }
  return 0;
}
