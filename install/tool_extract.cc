#include "install/tool_extract.h"

#include "base/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/tmp_file.h"
#include "base/text.h"

int UPDATE_ExtractTool(const SubImageEntry* entry, const char* package, const RegionDigest* digest) {
  UPDATE_LOG_ONLY("replace update ......\n");
  UPDATE_LOG_ONLY("read FileName:%s, FileLength:%d, FileOffset: %d, pszBinFile: %s\n", FUNC_Printable(entry->FileName).Text,
                  entry->FileLength, entry->FileOffset, package);

  // When /tmp/busybox is the link that the installation makes to /tmp/update, that file
  // receives the tool. Any other link (someone else's above all) is not followed: the
  // rename replaces the link itself.
  const char* target = PATH_PACKAGED_TOOL;
  const char* temporary = PATH_PACKAGED_TOOL_NEW;
  char link_text[PATH_MAX];
  ssize_t n = readlink(PATH_PACKAGED_TOOL, link_text, sizeof link_text - 1);
  struct stat st;
  if (n >= 0 && lstat(PATH_PACKAGED_TOOL, &st) == 0 && st.st_uid == geteuid()) {
    link_text[n] = '\0';
    if (strcmp(link_text, PATH_OTHER_TOOL) == 0 && FUNC_IsOwnTmpFile(PATH_OTHER_TOOL) == 1) {
      target = PATH_OTHER_TOOL;
      temporary = PATH_OTHER_TOOL_NEW;
    }
  }

  // Only the checked bytes run: the copy is compared with the verification pass's digest.
  int result = UPDATE_UnpackRegion(package, digest, temporary);
  if (result == 0 && rename(temporary, target) != 0) {
    UPDATE_LOG_ONLY("rename %s to %s failed: %s\n", temporary, target, strerror(errno));
    result = -1;
  }
  if (result != 0) {
    unlink(temporary);
    UPDATE_LOG_ONLY("unpack update to %s failed.\n", PATH_PACKAGED_TOOL);
    return result;
  }
  return 0;
}
