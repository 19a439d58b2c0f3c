#include "install/tool_setup.h"

#include "base/paths.h"

#include <sys/stat.h>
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

// The tool at path counts only when this process's user left it and nobody else can
// change it: a file that someone else could have put there or rewritten would run as
// root for every flash command.
bool IsOwnTool(const char* path) { return FUNC_IsOwnTmpFile(path) == 1 && IsRunnable(path); }

// /tmp/busybox as an earlier pass left it: a tool of its own, or its own link to an own
// /tmp/update.
bool PackagedToolUsable() {
  struct stat st;
  if (lstat(PATH_PACKAGED_TOOL, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return IsOwnTool(PATH_PACKAGED_TOOL);
  if (!S_ISLNK(st.st_mode) || st.st_uid != geteuid()) return false;
  char text[64];
  ssize_t n = readlink(PATH_PACKAGED_TOOL, text, sizeof text - 1);
  if (n < 0) return false;
  text[n] = '\0';
  return strcmp(text, PATH_OTHER_TOOL) == 0 && IsOwnTool(PATH_OTHER_TOOL);
}

}  // namespace

uint64_t UPDATE_ToolCopyBytes() {
  if (PackagedToolUsable()) return 0;
  if (IsOwnTool(PATH_OTHER_TOOL)) return 0;  // asked without removing anything
  // The file the copy reads: the one the link names (under a user-mode emulator the
  // link itself may stand for the emulator).
  char self[64];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self);
  if (n < 0 || n >= static_cast<ssize_t>(sizeof self)) return 0;  // the copy reports that on its own
  self[n] = '\0';
  struct stat st;
  if (stat(self, &st) != 0) return 0;
  return static_cast<uint64_t>(st.st_size);
}

int UPDATE_PlaceUpdateTool() {
  if (PackagedToolUsable()) return 0;
  // Whatever else lies there (someone else's program, a link of theirs) goes, logged.
  struct stat st;
  if (lstat(PATH_PACKAGED_TOOL, &st) == 0) {
    UPDATE_LOG_ONLY("%s was not left by this program: removed.\n", PATH_PACKAGED_TOOL);
  }
  if (FUNC_ClearTmpName(PATH_PACKAGED_TOOL) != 0) {
    UPDATE_LOG("cannot replace %s: %s\n", PATH_PACKAGED_TOOL, strerror(errno));
    return -1;
  }
  char command[512];
  const bool link = FUNC_KeepPeerFile(PATH_OTHER_TOOL) == 1 && IsRunnable(PATH_OTHER_TOOL);
  if (link) {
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
    // cp writes into a file this run made just now; a name it cannot make stops here.
    if (FUNC_PrepareTmpFile(PATH_PACKAGED_TOOL, 0755) != 0) {
      UPDATE_LOG("cannot replace %s: %s\n", PATH_PACKAGED_TOOL, strerror(errno));
      return -1;
    }
  }
  int status = FUNC_RunShell(command);
  if (status != 0) {
    UPDATE_LOG("exec cmd %s failed\n", command);
    return status;
  }
  // ln fails on a name someone took after the removal; what lies there now must be ours.
  if (!PackagedToolUsable()) {
    UPDATE_LOG("exec cmd %s failed\n", command);
    FUNC_ClearTmpName(PATH_PACKAGED_TOOL);
    return -1;
  }
  return 0;
}
