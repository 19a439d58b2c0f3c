#include "front/update_flow.h"

#include <cstdio>
#include <cstring>

#include "board/board_profile.h"
#include "flash/boot_env_refresh.h"
#include "base/heap_buffer.h"
#include "base/log.h"
#include "package/package_names.h"
#include "base/shell.h"
#include "base/text.h"
#include "package/version_file.h"
#include "install/component_job.h"
#include "install/prompt.h"
#include "install/write_plan.h"
#include "package/env_refresh_policy.h"
#include "package/package_reader.h"
#include "package/entry_check.h"
#include "package/kept_package.h"
#include "package/package_signature.h"
#include "package/progress.h"
#include "package/transport.h"
#include "package/update_result.h"
#include "package/validity.h"
#include "package/verify_pass.h"

namespace {

bool IsNetworkTransfer(unsigned trans_type) {
  return trans_type == TRANS_TFTP || trans_type == TRANS_FTP || trans_type == TRANS_TFTP_ALT;
}

bool IsFullUpdate(unsigned update_type) {
  const BoardProfile* profile = UPDATE_CurrentProfile();
  const unsigned mask = profile != nullptr ? profile->ComponentMask : 0;
  return (update_type & COMP_ALL) == (mask & COMP_ALL);
}

// A record with its newline, and the same text on the console without it.
void LogLineConsoleBare(const char* text) {
  UPDATE_LOG_ONLY("%s\n", text);
  fputs(text, stdout);
  fflush(stdout);
}

// The memory layout the worker itself writes when the boot loader is installed.
constexpr int kWorkerEnvLayout = 4;

// Writes the worker's layout when due, whole or not at all. Returns 0 when nothing was
// due or the layout is in both copies, -1 when it was not stored (the run must not go on
// as if the boot loader would find the memory layout it needs).
int RefreshBootEnv(bool due) {
  if (!due) {
    LogLineConsoleBare("\nno need to update envcrc bakenvcrc. ");
    return 0;
  }
  if (UPDATE_WriteEnvLayout(kWorkerEnvLayout) != 0) {
    LogLineConsoleBare("\nfailed to update envcrc bakenvcrc. ");
    return -1;
  }
  LogLineConsoleBare("\nsuccess to update envcrc bakenvcrc. ");
  return 0;
}

}  // namespace

int UPDATE_LoadUpdate(UpdateRequest* request) {
  const unsigned update_type = request->UpdateType;
  const unsigned trans_type = request->TransType;
  const unsigned force = request->ForceFlag;
  const unsigned check = request->CheckFlag;
  UPDATE_LOG_ONLY("UPDATE_LoadUpdate\n");

  if (IsNetworkTransfer(trans_type) && !FUNC_ServicesStopped()) FUNC_StopServices();

  HeapBuffer compat_owner(COMPAT_LIST_SIZE);
  char* compat = reinterpret_cast<char*>(compat_owner.get());
  if (compat == nullptr) {
    UPDATE_LOG("compare version failed.");
    UPDATE_ReportFailure(RESULT_FAILED);
    return RESULT_FAILED;
  }
  memset(compat, 0, COMPAT_LIST_SIZE);

  char remote_name[PACKAGE_NAME_SIZE];
  char local_path[PACKAGE_NAME_SIZE];
  if (UPDATE_GetPackageNames(request, remote_name, local_path) != 0) {
    UPDATE_LOG("package path too long: %s\n", request->Path);
    UPDATE_LOG("compare version failed.");
    UPDATE_ReportFailure(RESULT_FAILED);
    return RESULT_FAILED;
  }

  HeadBuffer head;
  memset(head, 0, sizeof head);
  int fetched = UPDATE_GetPackageHead(static_cast<int>(trans_type), request->Remote, request->User,
                                      request->Password, remote_name, request->CloudUrl, head, compat);
  if (fetched != 0) {
    UPDATE_LOG("compare version failed.");
    UPDATE_ReportFailure(fetched);
    return fetched;
  }

  // On a recorder that checks signatures, a run that installs reads from here on a file
  // that nobody but root can change: the bytes checked are the bytes installed.
  SignatureKeys keys;
  const int loaded = UPDATE_LoadSignatureKeys(UPDATE_KEY_FOLDER, &keys);
  if (loaded != 0) {
    UPDATE_ReportFailure(loaded);
    return loaded;
  }
  KeptPackage kept;
  if (keys.Checked == 1 && check != 1) {
    memset(head, 0, sizeof head);
    memset(compat, 0, COMPAT_LIST_SIZE);
    const int kept_result = UPDATE_KeepPackage(local_path, &kept);
    if (kept_result == 0) FUNC_CopyText(local_path, kept.Path(), sizeof local_path);
    if (kept_result != 0 || UPDATE_ReadPackageHead(local_path, head, compat) != 0) {
      UPDATE_LOG("update failed! please try again!");
      UPDATE_ReportFailure(RESULT_FAILED);
      return RESULT_FAILED;
    }
  }

  SubImageTablePtr table_owner(UPDATE_ReadSubImages(local_path));
  SubImageTable* table = table_owner.get();
  if (table == nullptr) {
    UPDATE_LOG("update failed! please try again!");
    UPDATE_ReportFailure(RESULT_FAILED);
    return RESULT_FAILED;
  }
  // What the run will write and copy out, step by step: the passes walk this plan.
  WritePlan plan;
  UPDATE_MakeWritePlan(update_type, table, &plan);
  // The one read of the package that every check uses: its checksum, its signature
  // (first, so that any change to a signed package is refused as such) and the digest of
  // each region the plan writes or copies out. Before anything is written or asked, and
  // whether or not the run is forced.
  int used[MAX_USED_ENTRIES];
  const int used_count = UPDATE_PlanEntries(plan, used);
  PackageDigests digests;
  int verified = UPDATE_VerifyPackageWith(keys, local_path, table, used, used_count, &digests);
  if (verified == RESULT_BAD_CHECKSUM) {
    UPDATE_LOG("update check crc failed.");
    UPDATE_CleanAll();
  }
  if (verified != 0) {
    UPDATE_ReportFailure(verified);
    return verified;
  }
  UPDATE_AttachDigests(&plan, &digests);

  // The table is not covered by the checksum: every entry this run will write or extract
  // must lie inside the file before anything else happens, forced or not.
  if (UPDATE_CheckEntries(local_path, table, used, used_count) != 0) {
    UPDATE_LOG("update failed! please try again!");
    UPDATE_ReportFailure(RESULT_FAILED);
    return RESULT_FAILED;
  }

  // Every entry whose absence would end a pass is there before anything is erased, or the
  // run ends here: a kernel must not be written beside an old program. A verify-only run
  // answers the same, and a boot loader run knows that its entry is there before it asks
  // or touches the boot environment. A run that hands over installs nothing itself: the
  // packaged tool checks the entries it writes.
  const bool uboot = (update_type & COMP_UBOOT) != 0;
  if ((!plan.HandsOver || uboot) && UPDATE_CheckPlanEntries(plan) != 0) {
    UPDATE_LOG("update failed! please try again!");
    UPDATE_ReportFailure(RESULT_FAILED);
    return RESULT_FAILED;
  }
  if (uboot && (update_type & COMP_HANDOVER) == 0) {
    UPDATE_LOG("warning: it will be a risk to update u-boot!");
    if (UPDATE_Confirm() != 0) {
      LogLineConsoleBare("\r\nuser quit updating u-boot.bin!");
      UPDATE_ReportFailure(RESULT_FAILED);
      return RESULT_FAILED;
    }
  }

  uint32_t expected_crc = 0;
  VersionTexts versions = {};
  int valid = UPDATE_CheckValid(static_cast<int>(force), head, compat, &expected_crc, &versions);
  if (valid != 0) {
    UPDATE_LOG("check update valid failed.");
    UPDATE_ReportFailure(valid);
    return valid;
  }

  const bool refresh_due = uboot && UPDATE_NeedEnvRefresh(versions.PackagePub) == 1;
  // The checksum comes before the boot environment is touched. A verify-only run tests
  // it in any case; an installing run tests it here when a refresh is due and the run is
  // not forced (its passes test it again; a forced run skips it there too). Each test
  // compares with what the verification pass computed.
  if (check == 1 || (refresh_due && force != 1)) {
    if (UPDATE_MatchPackageCrc(expected_crc, digests) != 0) {
      UPDATE_LOG("update check crc failed.");
      UPDATE_CleanAll();
      UPDATE_ReportFailure(RESULT_BAD_CHECKSUM);
      return RESULT_BAD_CHECKSUM;
    }
  }
  // Nothing is erased (nor the boot environment refreshed) for a run that cannot
  // finish: an image larger than its partition, or a writer that cannot run, would
  // leave the partition blank. A verify-only run answers the same. After the package's
  // own checks, so that their statuses stay theirs.
  if (UPDATE_CheckPlan(plan, check == 1 ? 1 : 0) != 0) {
    UPDATE_LOG("update failed! please try again!");
    UPDATE_ReportFailure(RESULT_FAILED);
    return RESULT_FAILED;
  }
  // Also in a verify-only run and in a run that may hand over. A refresh that was due
  // and not stored fails the run: nothing is installed over a stale boot environment.
  if (uboot && RefreshBootEnv(refresh_due) != 0) {
    UPDATE_ReportFailure(RESULT_FAILED);
    return RESULT_FAILED;
  }

  if (check == 1) {
    UPDATE_SetProgress(0, 0, 1);
    return 0;
  }

  if (!FUNC_ServicesStopped()) FUNC_StopServices();

  ComponentJob job;
  memset(&job, 0, sizeof job);
  job.Request = request;
  job.PackagePath = local_path;
  job.Plan = &plan;
  job.ExpectedCrc = expected_crc;
  job.Versions = &versions;
  job.Digests = &digests;
  int installed = UPDATE_InstallComponents(&job);
  if (installed != 0) {
    UPDATE_LOG("update failed! please try again!, ulRet=%d\n", installed);
    UPDATE_ReportFailure(installed);
    return installed;
  }

  UPDATE_SetRate(99);
  UPDATE_SetRate(100);  // a verify-only run has returned above
  if (IsFullUpdate(update_type)) {
    VersionInfo installed_version;
    memset(&installed_version, 0, sizeof installed_version);
    FUNC_ReadVersionFile(installed_version.PubVersion, installed_version.InnerVersion, installed_version.BuildDate,
                         installed_version.BuildTime);
    UPDATE_WriteRecord(installed_version.InnerVersion, head);
  }
  UPDATE_LOG("done!");
  UPDATE_CleanPackage();
  return 0;
}
