#include "install/tool_extract.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

int UPDATE_ExtractTool(const SubImageEntry* entry, const char* package) {
  UPDATE_LOG_ONLY("replace update ......\n");
  UPDATE_LOG_ONLY("read FileName:%s, FileLength:%d, FileOffset: %d, pszBinFile: %s\n", entry->FileName,
                  entry->FileLength, entry->FileOffset, package);

  // When /tmp/busybox is a symbolic link, the file it points to receives the tool.
  char target[PATH_MAX];
  if (realpath(UPDATE_TOOL_PATH, target) == nullptr) snprintf(target, sizeof target, "%s", UPDATE_TOOL_PATH);
  char temporary[PATH_MAX + 8];
  snprintf(temporary, sizeof temporary, "%s.new", target);

  int result = UPDATE_UnpackSubImage(package, entry->FileOffset, entry->FileLength, temporary);
  if (result == 0 && rename(temporary, target) != 0) {
    UPDATE_LOG_ONLY("rename %s to %s failed: %s\n", temporary, target, strerror(errno));
    result = -1;
  }
  if (result != 0) {
    unlink(temporary);
    UPDATE_LOG_ONLY("unpack update to %s failed.\n", UPDATE_TOOL_PATH);
    return result;
  }
  return 0;
}
