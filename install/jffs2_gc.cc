/*
 * Counts the MTD devices in a listing and kills the JFFS2 collector thread numbered for each, from
 * 0 up.
 */
#include "install/jffs2_gc.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/paths.h"
#include "base/log.h"
#include "base/shell.h"

int UPDATE_CountMtdAt(const char* path) {
  FILE* file = fopen(path, "r");
  if (file == nullptr) {
    UPDATE_LOG("Failed to open %s\n", strerror(errno));
    return 0;
  }
  int count = 0;
  char line[512];
  bool at_line_start = true;
  while (fgets(line, sizeof line, file) != nullptr) {
    // A line longer than the buffer arrives in pieces; only a line's first piece counts.
    if (at_line_start && strncmp(line, "mtd", 3) == 0) ++count;
    // fgets keeps the newline, so a piece without one continues in the next read: a 600-character
    // line arrives as 511 characters, then the rest.
    size_t len = strlen(line);
    at_line_start = len > 0 && line[len - 1] == '\n';
  }
  fclose(file);
  return count;
}

int UPDATE_CountMtd() { return UPDATE_CountMtdAt(PATH_MTD_LIST); }

void UPDATE_StopJffs2Gc() {
  // An unreadable listing counts as 0, so nothing is killed and the caller is not told.
  int n = UPDATE_CountMtd();
  for (int i = 0; i < n; ++i) {
    char command[512];
    snprintf(command, sizeof command, "killall -9 jffs2_gcd_mtd%d", i);
    UPDATE_LOG("kill cmd %s\n", command);
    FUNC_RunShell(command);
  }
}
