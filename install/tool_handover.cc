#include "install/tool_handover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/log.h"
#include "base/paths.h"
#include "base/shell.h"
#include "base/text.h"
#include "base/tmp_file.h"
#include "install/package_link.h"
#include "install/tool_extract.h"
#include "install/tool_launch.h"
#include "package/package_checks.h"
#include "package/package_names.h"
#include "package/progress.h"
#include "package/update_result.h"
#include "package/verify_pass.h"

namespace {

bool SameFile(const char* a_path, const char* b_path) {
  struct stat a;
  struct stat b;
  return lstat(a_path, &a) == 0 && stat(b_path, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

int UPDATE_HandOverToPackagedTool(ComponentJob* job, PackageLink* link, const PlanCopy& tool) {
  // Code from the package runs only from a package whose checksum holds, even when the
  // operator forced the run (which skips the checksum test before installing).
  if (job->Request->ForceFlag == 1 && UPDATE_MatchPackageCrc(job->ExpectedCrc, *job->Digests) != 0) {
    UPDATE_LOG("update check crc failed.\n");
    UPDATE_CleanAll();
    return RESULT_BAD_CHECKSUM;
  }
  int result = UPDATE_ExtractTool(tool.Entry, job->PackagePath, tool.Digest);
  if (result != 0) return result;

  char params[TOOL_PARAMS_SIZE] = {};
  uint32_t mask = job->Mask & ~static_cast<uint32_t>(COMP_HANDOVER);
  UPDATE_AppendComponents(mask, 0, params);
  UPDATE_AppendModes(job->Request->ForceFlag, 0, params);
  UPDATE_LOG("after encode, szUpdatePara: %s\n", params);

  char dir[512];
  if (UPDATE_NeedRamCopy(job->PackagePath) == 1) {
    UPDATE_LOG("update relocate %s -> %s\n", job->PackagePath, PATH_PACKAGE);
    char source[512];
    char command[512 * 2 + 32];
    if (FUNC_ShellWord(job->PackagePath, source, sizeof source) != 0) return RESULT_FAILED;
    snprintf(command, sizeof command, "cp -f %s %s", source, PATH_PACKAGE);
    // cp writes into a file this run made just before (never through what someone left
    // at the name); when it cannot be made, nothing is copied. The package already at
    // the name stays (the copy then fails as before).
    if (!SameFile(PATH_PACKAGE, job->PackagePath) && FUNC_PrepareTmpFile(PATH_PACKAGE, 0644) != 0) {
      UPDATE_LOG("cannot replace %s: %s\n", PATH_PACKAGE, strerror(errno));
      return RESULT_FAILED;
    }
    int status = FUNC_RunShell(command);
    if (status != 0) {
      UPDATE_LOG_ONLY("relocate cmd %s failed.\n", command);
      return status;
    }
    if (FUNC_IsOwnTmpFile(PATH_PACKAGE) != 1) {
      UPDATE_LOG_ONLY("relocate cmd %s failed.\n", command);
      return RESULT_FAILED;
    }
    FUNC_CopyText(dir, "/tmp", sizeof dir);
  } else {
    result = UPDATE_GetPackageDir(job->PackagePath, dir, sizeof dir);
    if (result != 0) return result;
  }

  // Both names are cut to 512 characters.
  FUNC_CopyText(link->LinkPath, (std::string(dir) + "/ln" + job->Name).c_str(), sizeof link->LinkPath);
  FUNC_CopyText(link->TargetPath, (std::string(dir) + "/" + "Program.bin").c_str(), sizeof link->TargetPath);
  // In /tmp the second name is made fresh: whatever someone else left there goes first.
  // ("/tmp/" for a package that already lies at /tmp/Program.bin.)
  const bool in_tmp = strcmp(dir, "/tmp") == 0 || strcmp(dir, "/tmp/") == 0;
  if (in_tmp && !SameFile(link->LinkPath, link->TargetPath)) FUNC_ClearTmpName(link->LinkPath);
  if (access(link->LinkPath, F_OK) != 0) {
    result = UPDATE_LinkPackage(link);
    if (result != 0) return result;
    link->Linked = 1;
  }
  UPDATE_SetRate(20);
  return UPDATE_LaunchTool(dir, params);
}
