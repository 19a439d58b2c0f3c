#include "install/install_passes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "board/board_profile.h"
#include "base/log.h"
#include "install/component_driver.h"

namespace {

const char* const kPassNames[12] = {
    "uImage.bin",  "Program.bin", "Uboot.bin",      "Config.bin",      "Bootlog.bin",      "Activex.bin",
    "Update.bin",  "Oem.bin",     "SlaveUboot.bin", "SlaveKernel.bin", "SlaveProgram.bin", "TvConfig.bin",
};

}  // namespace

int UPDATE_LinkPackage(PackageLink* link) {
  if (::link(link->TargetPath, link->LinkPath) != 0) {
    UPDATE_LOG("failed to create hard link %s for %s, error %s\n", link->LinkPath, link->TargetPath, strerror(errno));
    return -1;
  }
  UPDATE_LOG_ONLY("create hard link %s success\n", link->LinkPath);
  return 0;
}

int UPDATE_RunPass(ComponentJob* job) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  uint32_t mask = job->Mask;
  PackageLink link;
  memset(&link, 0, sizeof link);
  if (mask == COMP_ALL) mask = profile->ComponentMask & COMP_ALL;
  if (job->Request->UpdateType & COMP_HANDOVER) mask |= COMP_HANDOVER;
  job->Mask = mask;
  int result = UPDATE_InstallPass(job, &link);
  if (link.Linked == 1) {
    // When the tool left the package in place, both names are links to one file and a
    // rename would do nothing: the second name is removed instead, so that it does not
    // keep the package's memory after the package itself is cleaned up.
    struct stat a;
    struct stat b;
    if (stat(link.LinkPath, &a) == 0 && stat(link.TargetPath, &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      unlink(link.LinkPath);
    } else if (rename(link.LinkPath, link.TargetPath) != 0) {
      UPDATE_LOG_ONLY("failed to rename %s to %s, error: %s\n", link.LinkPath, link.TargetPath, strerror(errno));
    }
  }
  return result;
}

int UPDATE_InstallComponents(ComponentJob* job) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  uint32_t remaining = job->Request->UpdateType & ~static_cast<uint32_t>(COMP_HANDOVER);
  if (((profile->ComponentMask ^ remaining) & COMP_ALL) == 0) {
    remaining &= ~static_cast<uint32_t>(COMP_ALL);
    job->Mask = COMP_ALL;
    job->Name = "All.bin";
    int r = UPDATE_RunPass(job);
    if (r != 0) {
      UPDATE_LOG("update %s failed! ulRet=%d\n", job->Name, r);
      return r;
    }
  }
  for (int bit = 0; bit < 12; ++bit) {
    if ((remaining & (1u << bit)) == 0) continue;
    job->Mask = 1u << bit;
    job->Name = kPassNames[bit];
    int r = UPDATE_RunPass(job);
    if (r != 0) {
      UPDATE_LOG("update %s failed! ulRet=%d\n", job->Name, r);
      return r;
    }
  }
  return 0;
}
