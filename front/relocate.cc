#include "front/relocate.h"

#include "base/paths.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "base/shell.h"
#include "base/text.h"
#include "base/tmp_file.h"
#include "package/update_request.h"

namespace {
constexpr int EXE_LINK_SIZE = 64;
}

int UPDATE_RunFromRam(char** argv) {
  char exe[EXE_LINK_SIZE];
  ssize_t length = readlink("/proc/self/exe", exe, sizeof exe);
  if (length < 0 || length >= EXE_LINK_SIZE) {
    UPDATE_LOG("read update link failed, error: %s\n", strerror(length < 0 ? errno : ENAMETOOLONG));
    return -1;
  }
  exe[length] = '\0';
  // Another instance starting at the same time may have replaced the RAM copy this
  // process runs from; the kernel then shows the old file as deleted. It still is the
  // RAM copy, and copying from that name would fail.
  static const char kDeleted[] = " (deleted)";
  const size_t deleted_length = sizeof kDeleted - 1;
  if (static_cast<size_t>(length) > deleted_length && strcmp(exe + length - deleted_length, kDeleted) == 0) {
    char original[EXE_LINK_SIZE];
    FUNC_CopyText(original, exe, static_cast<size_t>(length) - deleted_length + 1);
    if (strcmp(original, PATH_RAM_COPY_DIR) == 0 || strcmp(original, PATH_PACKAGED_TOOL) == 0) return 0;
  }
  if (strcmp(exe, PATH_RAM_COPY_DIR) == 0 || strcmp(exe, PATH_PACKAGED_TOOL) == 0) return 0;

  char quoted[4 * EXE_LINK_SIZE + 3];
  if (FUNC_ShellQuote(exe, quoted, sizeof quoted) != 0) return -1;
  char command[512];
  snprintf(command, sizeof command, "cp  -f %s %s", quoted, PATH_RAM_COPY_DIR);
  // cp writes through a link at the destination: the copy goes into a fresh file of ours.
  if (FUNC_PrepareTmpFile(PATH_RAM_COPY_DIR, 0755) != 0) {
    UPDATE_LOG("cannot replace %s: %s\n", PATH_RAM_COPY_DIR, strerror(errno));
    return -1;
  }
  int copied = FUNC_RunShell(command);
  if (copied != 0) return copied;

  fflush(nullptr);
  execv(PATH_RAM_COPY_DIR, argv);
  return -1;
}
