/*
 * Splits an update request into passes and runs them in turn, stopping at the first failure. A
 * request that matches the board's whole component set becomes one full pass, and bits still left
 * get a pass each, lowest first. The passes share one job, whose mask and name are rewritten
 * before each run.
 */
#include "install/install_passes.h"

#include <cstring>

#include "board/board_profile.h"
#include "base/log.h"
#include "install/component_driver.h"
#include "install/package_link.h"
#include "package/progress.h"
#include "package/update_result.h"

namespace {

const char* const kPassNames[12] = {
    "uImage.bin",  "Program.bin", "Uboot.bin",      "Config.bin",      "Bootlog.bin",      "Activex.bin",
    "Update.bin",  "Oem.bin",     "SlaveUboot.bin", "SlaveKernel.bin", "SlaveProgram.bin", "TvConfig.bin",
};

}  // namespace

int UPDATE_RunPass(ComponentJob* job) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  uint32_t mask = job->Mask;
  PackageLink link;
  memset(&link, 0, sizeof link);
  if (mask == COMP_ALL) mask = profile->ComponentMask & COMP_ALL;
  // The caller strips this bit when it picks passes, so it comes back from the request, after the
  // full-pass test that needs an exact match.
  if (job->Request->UpdateType & COMP_HANDOVER) mask |= COMP_HANDOVER;
  job->Mask = mask;
  // A pass after the session gave the run up would write flash (or start a packaged tool
  // that does) behind its decision.
  if (UPDATE_RunGivenUp() != 0) {
    UPDATE_LOG("the update was given up: %s is not installed.\n", job->Name);
    return RESULT_FAILED;
  }
  int result = UPDATE_InstallPass(job, &link);
  // Runs after a failed pass too; link was zeroed above in case the pass never filled it.
  UPDATE_RestorePackage(&link);
  return result;
}

int UPDATE_InstallComponents(ComponentJob* job) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  uint32_t remaining = job->Request->UpdateType & ~static_cast<uint32_t>(COMP_HANDOVER);
  // XOR keeps the differing bits: within COMP_ALL, board 0x7 and request 0x3 leave 0x4, so no full
  // pass.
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
