// Runs single library operations inside a sandbox, for behaviour the update binary only
// reaches deep inside a session. One operation per call:
//   probe log TEXT...        open the log, write one record per TEXT (log and console)
//   probe shell COMMAND      print FUNC_RunShell's result
//   probe countmtd           print UPDATE_CountMtd's result
//   probe stopgc             UPDATE_StopJffs2Gc with the log open
//   probe record PREV NEW    UPDATE_WriteRecord
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/shell.h"
#include "install/jffs2_gc.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const char* op = argv[1];
  if (strcmp(op, "log") == 0) {
    UPDATE_OpenLog();
    for (int i = 2; i < argc; ++i) UPDATE_LOG("%s", argv[i]);
    UPDATE_CloseLog();
    return 0;
  }
  if (strcmp(op, "shell") == 0 && argc == 3) {
    printf("%d\n", FUNC_RunShell(argv[2]));
    return 0;
  }
  if (strcmp(op, "countmtd") == 0) {
    printf("%d\n", UPDATE_CountMtd());
    return 0;
  }
  if (strcmp(op, "stopgc") == 0) {
    UPDATE_OpenLog();
    UPDATE_StopJffs2Gc();
    UPDATE_CloseLog();
    return 0;
  }
  if (strcmp(op, "record") == 0 && argc == 4) {
    UPDATE_WriteRecord(argv[2], argv[3]);
    return 0;
  }
  return 2;
}
