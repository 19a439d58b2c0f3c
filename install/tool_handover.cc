#include "install/tool_handover.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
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

// Clears the name unless it already is the source file itself (the copy then fails as before).
void ClearUnlessSameFile(const char* name, const char* source) {
  struct stat a;
  struct stat b;
  if (lstat(name, &a) == 0 && stat(source, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) return;
  FUNC_ClearTmpName(name);
}

}  // namespace

int UPDATE_HandOverToPackagedTool(ComponentJob* job, PackageLink* link, const SubImageEntry* tool) {
  // Code from the package runs only from a package whose checksum holds, even when the
  // operator forced the run (which skips the checksum test before installing).
  if (job->Request->ForceFlag == 1 && UPDATE_MatchPackageCrc(job->ExpectedCrc, *job->Digests) != 0) {
    UPDATE_LOG("update check crc failed.\n");
    UPDATE_CleanAll();
    return RESULT_BAD_CHECKSUM;
  }
  const int tool_index = static_cast<int>(tool - job->SubImages->Entries);
  int result = UPDATE_ExtractTool(tool, job->PackagePath, UPDATE_RegionDigest(job->Digests, tool_index));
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
    // cp writes through a link at the destination: a link there is removed first.
    ClearUnlessSameFile(PATH_PACKAGE, job->PackagePath);
    int status = FUNC_RunShell(command);
    if (status != 0) {
      UPDATE_LOG_ONLY("relocate cmd %s failed.\n", command);
      return status;
    }
    FUNC_CopyText(dir, "/tmp", sizeof dir);
  } else {
    result = UPDATE_GetPackageDir(job->PackagePath, dir, sizeof dir);
    if (result != 0) return result;
  }

  // Both names are cut to 512 characters.
  FUNC_CopyText(link->LinkPath, (std::string(dir) + "/ln" + job->Name).c_str(), sizeof link->LinkPath);
  FUNC_CopyText(link->TargetPath, (std::string(dir) + "/" + "Program.bin").c_str(), sizeof link->TargetPath);
  if (access(link->LinkPath, F_OK) != 0) {
    result = UPDATE_LinkPackage(link);
    if (result != 0) return result;
    link->Linked = 1;
  }
  UPDATE_SetRate(20);
  return UPDATE_LaunchTool(dir, params);
}
