#include "front/handover.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/text.h"
#include "board/board_profile.h"
#include "base/program_runner.h"
#include "front/cmdline.h"
#include "base/log.h"
#include "package/package_names.h"
#include "install/tool_extract.h"
#include "install/tool_launch.h"
#include "package/entry_check.h"
#include "package/kept_package.h"
#include "package/package_signature.h"
#include "package/package_checks.h"
#include "package/package_reader.h"
#include "package/progress.h"
#include "package/transport.h"
#include "package/update_result.h"
#include "package/validity.h"
#include "package/verify_pass.h"

namespace {

constexpr int kParamSize = TOOL_PARAMS_SIZE;

// The package is the downloaded one: check it as an installing run would before any of
// its code runs, its checksum against what the verification pass computed. Returns 0 or
// the failure code (already reported).
int CheckPackage(const UpdateRequest* request, const char* local_path, const PackageDigests& digests) {
  HeadBuffer head = {};
  char compat[COMPAT_LIST_SIZE] = {};
  uint32_t crc = 0;
  VersionTexts versions = {};
  int result = UPDATE_ReadPackageHead(local_path, head, compat);
  if (result == 0) result = UPDATE_CheckValid(request->ForceFlag, head, compat, &crc, &versions);
  if (result != 0) {
    UPDATE_LOG("check update valid failed.");
    return result;
  }
  if (UPDATE_MatchPackageCrc(crc, digests) != 0) {
    UPDATE_LOG("update check crc failed.\n");
    return RESULT_BAD_CHECKSUM;
  }
  return 0;
}

}  // namespace

void UPDATE_BuildHandOverArgs(const UpdateRequest* request, const char* extra, char* text) {
  UPDATE_AppendComponents(request->UpdateType & ~static_cast<uint32_t>(COMP_HANDOVER), 1, text);
  if (request->ForceFlag == 1) FUNC_AppendText(text, "-f ", kParamSize);
  if (request->RebootFlag == 0) FUNC_AppendText(text, "-w ", kParamSize);
  FUNC_AppendText(text, extra, kParamSize);
}

int UPDATE_HandOver(UpdateRequest* request, const char* extra) {
  if (request->TransType > TRANS_CLOUD) {
    UPDATE_PrintUsage();
    return RESULT_FAILED;
  }
  int result = UPDATE_CheckRemote(request);
  if (result != 0) return result;

  char remote_name[512];
  char local_path[512];
  if (UPDATE_GetPackageNames(request, remote_name, local_path) != 0) {
    UPDATE_ReportFailure(RESULT_FAILED);
    return RESULT_FAILED;
  }

  result = UPDATE_GetPackage(request->TransType, request->Remote, request->User, request->Password, remote_name,
                             request->CloudUrl);
  if (result != 0) {
    UPDATE_LOG("Get File failed.");
    UPDATE_ReportFailure(result);
    return result;
  }
  // Code from the package runs: on a recorder that checks signatures, every step from
  // the check on reads a file that nobody but root can change, and the packaged tool is
  // handed that file's folder.
  SignatureKeys keys;
  result = UPDATE_LoadSignatureKeys(UPDATE_KEY_FOLDER, &keys);
  if (result != 0) {
    UPDATE_ReportFailure(result);
    return result;
  }
  KeptPackage kept;
  if (keys.Checked == 1) {
    if (UPDATE_KeepPackage(local_path, &kept) != 0) {
      UPDATE_LOG("RelocateUpdate failed.");
      UPDATE_ReportFailure(RESULT_FAILED);
      return RESULT_FAILED;
    }
    FUNC_CopyText(local_path, kept.Path(), sizeof local_path);
  }
  const SubImageTablePtr table_owner(UPDATE_ReadSubImages(local_path));
  const SubImageTable* table = table_owner.get();
  if (table == nullptr) {
    UPDATE_LOG("update failed! please try again!");
    UPDATE_ReportFailure(RESULT_FAILED);
    return RESULT_FAILED;
  }
  // One read for every check: no code of an unsigned package runs on a recorder that
  // holds keys, and the checksum is compared below.
  const BoardProfile* profile = UPDATE_CurrentProfile();
  const int tool_index = profile->Slots[SLOT_ACTIVEX].Index + 3;
  PackageDigests digests;
  result = UPDATE_VerifyPackageWith(keys, local_path, table, &tool_index, 1, &digests);
  if (result == RESULT_BAD_CHECKSUM) UPDATE_LOG("update check crc failed.\n");
  if (result != 0) {
    UPDATE_ReportFailure(result);
    return result;
  }
  // A table shorter than the tool's position has no tool; the tool is copied out by its
  // entry, so the entry must lie inside the file, forced or not.
  if (!UPDATE_EntryPresent(table, tool_index) || UPDATE_CheckEntries(local_path, table, &tool_index, 1) != 0) {
    UPDATE_LOG("RelocateUpdate failed.");
    UPDATE_ReportFailure(RESULT_FAILED);
    return RESULT_FAILED;
  }
  result = CheckPackage(request, local_path, digests);
  if (result != 0) {
    UPDATE_ReportFailure(result);
    return result;
  }
  result = UPDATE_ExtractTool(UPDATE_SubImageAt(table, tool_index), local_path, UPDATE_RegionDigest(&digests, tool_index));
  if (result != 0) {
    UPDATE_LOG("RelocateUpdate failed.");
    UPDATE_ReportFailure(result);
    return result;
  }
  char dir[512];
  result = UPDATE_GetPackageDir(local_path, dir, sizeof dir);
  if (result != 0) {
    return result;
  }
  char params[kParamSize] = {};
  UPDATE_BuildHandOverArgs(request, extra, params);
  return UPDATE_LaunchTool(dir, params);
}
