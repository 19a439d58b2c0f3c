#include "install/package_link.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/log.h"
#include "package/update_result.h"

int UPDATE_LinkPackage(PackageLink* link) {
  if (::link(link->TargetPath, link->LinkPath) != 0) {
    UPDATE_LOG("failed to create hard link %s for %s, error %s\n", link->LinkPath, link->TargetPath, strerror(errno));
    return RESULT_FAILED;
  }
  UPDATE_LOG_ONLY("create hard link %s success\n", link->LinkPath);
  return RESULT_OK;
}

void UPDATE_RestorePackage(const PackageLink* link) {
  if (link->Linked != 1) return;
  // When the tool left the package in place, both names are links to one file and a
  // rename would do nothing: the second name is removed instead, so that it does not
  // keep the package's memory after the package itself is cleaned up.
  struct stat a;
  struct stat b;
  if (stat(link->LinkPath, &a) == 0 && stat(link->TargetPath, &b) == 0 && a.st_dev == b.st_dev &&
      a.st_ino == b.st_ino) {
    unlink(link->LinkPath);
  } else if (rename(link->LinkPath, link->TargetPath) != 0) {
    UPDATE_LOG_ONLY("failed to rename %s to %s, error: %s\n", link->LinkPath, link->TargetPath, strerror(errno));
  }
}
