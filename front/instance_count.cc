#include "front/instance_count.h"

#include "base/paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/shell.h"
#include "base/tmp_file.h"
#include "base/tmp_removal.h"

int FUNC_CountPid(const char* name) {
  // The quoted name always fits the command, so the command is never cut.
  char quoted[480];
  char command[512];
  if (FUNC_ShellQuote(name, quoted, sizeof quoted) != 0) return -1;
  snprintf(command, sizeof command, "pidof %s > %s", quoted, PATH_PS_RESULT);
  // The redirection would follow a link at the name: the file is made here first.
  if (FUNC_PrepareTmpFile(PATH_PS_RESULT, 0644) != 0) {
    UPDATE_LOG_ONLY("cannot replace %s: %s\n", PATH_PS_RESULT, strerror(errno));
    return -1;
  }
  FUNC_RunShell(command);  // pidof fails when nothing runs; the empty file says so

  FILE* pipe = popen("cat /tmp/psResult", "r");
  if (pipe == nullptr) {
    UPDATE_LOG_ONLY("FUNC_CountPid(),open pipeline err");
    return -1;
  }
  char line[500];
  if (fgets(line, sizeof line, pipe) == nullptr) {
    UPDATE_LOG_ONLY("fgets psResult file failed");
    pclose(pipe);
    return -1;
  }
  pclose(pipe);
  int count = line[0] != '\0' ? 1 : 0;
  for (const char* p = line; *p != '\0'; ++p) {
    if (*p == ' ') ++count;
  }
  UPDATE_LOG_ONLY("Runing %s count is: %d\n", name, count);
  FUNC_RunTmpRemoval("rm -rf /tmp/psResult");
  return count;
}
