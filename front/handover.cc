#include "front/handover.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board/board_profile.h"
#include "flash/program_runner.h"
#include "front/cmdline.h"
#include "front/log.h"
#include "front/package_names.h"
#include "install/tool_extract.h"
#include "package/entry_check.h"
#include "package/package_checks.h"
#include "package/package_reader.h"
#include "package/package_signature.h"
#include "package/progress.h"
#include "package/transport.h"
#include "package/validity.h"

namespace {

constexpr int kParamSize = 512;

struct HandOverWord {
  uint32_t bit;
  const char* word;
};

const HandOverWord kWords[] = {
    {COMP_UIMAGE, "uImage "},         {COMP_PROGRAM, "program "},         {COMP_UBOOT, "uboot "},
    {COMP_CONFIG, "config "},         {COMP_ACTIVEX, "activex "},         {COMP_SLAVE_UBOOT, "slaveuboot "},
    {COMP_SLAVE_KERNEL, "slavekernel "}, {COMP_SLAVE_PROGRAM, "slaveprogram "}, {COMP_TVCONFIG, "tvconfig "},
};

// The package is the downloaded one: check it as an installing run would before any of
// its code runs. Returns 0 or the failure code (already reported).
int CheckPackage(const UpdateRequest* request, const char* local_path) {
  HeadBuffer head = {};
  char compat[COMPAT_LIST_SIZE] = {};
  uint32_t crc = 0;
  int result = UPDATE_ReadPackageHead(local_path, head, compat);
  if (result == 0) result = UPDATE_CheckValid(request->ForceFlag, head, compat, &crc);
  if (result != 0) {
    UPDATE_LOG("check update valid failed.");
    return result;
  }
  if (UPDATE_CheckPackageCrc(crc, local_path) != 0) {
    UPDATE_LOG("update check crc failed.\n");
    return -4;
  }
  return 0;
}

}  // namespace

void UPDATE_AppendComponents(uint32_t mask, int exact, char* text) {
  for (const HandOverWord& w : kWords) {
    if (mask == w.bit) {
      FUNC_AppendText(text, w.word, kParamSize);
      return;
    }
  }
  if (mask == COMP_ALL || exact == 0) FUNC_AppendText(text, "all ", kParamSize);
}

void UPDATE_AppendModes(int force, int reboot, char* text) {
  if (force == 1) FUNC_AppendText(text, " -f", kParamSize);
  FUNC_AppendText(text, reboot == 1 ? " -r" : " -w", kParamSize);
}

void UPDATE_BuildHandOverArgs(const UpdateRequest* request, const char* extra, char* text) {
  UPDATE_AppendComponents(request->UpdateType & ~static_cast<uint32_t>(COMP_HANDOVER), 1, text);
  if (request->ForceFlag == 1) FUNC_AppendText(text, "-f ", kParamSize);
  if (request->RebootFlag == 0) FUNC_AppendText(text, "-w ", kParamSize);
  FUNC_AppendText(text, extra, kParamSize);
}

int UPDATE_LaunchTool(const char* dir, const char* params) {
  char command[512];
  snprintf(command, sizeof command, "chmod +x %s; %s -local %s %s -loop", UPDATE_TOOL_PATH, "/tmp/busybox update",
           dir, params);
  UPDATE_LOG_ONLY("%s\n", command);
  UPDATE_LOG("Launch update cmd (%s)\n", command);

  // The directory and the words come from outside (command line, package path), so the
  // tool is run without a shell: each word is one argument and nothing is interpreted.
  struct stat st;
  if (stat(UPDATE_TOOL_PATH, &st) == 0) chmod(UPDATE_TOOL_PATH, st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
  std::vector<std::string> words = {UPDATE_TOOL_PATH, "update", "-local", dir};
  std::string current;
  for (const char* p = params;; ++p) {
    if (*p == ' ' || *p == '\t' || *p == '\0') {
      if (!current.empty()) words.push_back(current);
      current.clear();
      if (*p == '\0') break;
    } else {
      current.push_back(*p);
    }
  }
  words.push_back("-loop");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  int status = FUNC_RunProgram(argv.data());
  if (status == 0) return 0;
  UPDATE_LOG("Launch update cmd (%s) failed\n", command);
  return status;
}

int UPDATE_HandOver(UpdateRequest* request, const char* extra) {
  if (request->TransType > TRANS_CLOUD) {
    UPDATE_PrintUsage();
    return -1;
  }
  int result = UPDATE_CheckRemote(request);
  if (result != 0) return result;

  char remote_name[512];
  char local_path[512];
  if (UPDATE_GetPackageNames(request, remote_name, local_path) != 0) {
    UPDATE_ReportFailure(-1);
    return -1;
  }

  result = UPDATE_GetPackage(request->TransType, request->Remote, request->User, request->Password, remote_name,
                             request->CloudUrl);
  if (result != 0) {
    UPDATE_LOG("Get File failed.");
    UPDATE_ReportFailure(result);
    return result;
  }
  SubImageTable* table = UPDATE_ReadSubImages(local_path);
  if (table == nullptr) {
    UPDATE_LOG("update failed! please try again!");
    UPDATE_ReportFailure(-1);
    return -1;
  }
  // No code of an unsigned package runs on a recorder that holds keys.
  result = UPDATE_CheckSignature(local_path, table);
  if (result != 0) {
    UPDATE_ReportFailure(result);
    UPDATE_FreeSubImages(table);
    return result;
  }
  const BoardProfile* profile = UPDATE_CurrentProfile();
  const int tool_index = profile->Slots[SLOT_ACTIVEX].Index + 3;
  // A table shorter than the tool's position has no tool.
  if (tool_index < 0 || static_cast<uint32_t>(tool_index) >= table->Count || table->Entries[tool_index].FileLength == 0) {
    UPDATE_LOG("RelocateUpdate failed.");
    UPDATE_ReportFailure(-1);
    UPDATE_FreeSubImages(table);
    return -1;
  }
  // The tool is copied out by its entry: it must lie inside the file, forced or not.
  if (UPDATE_CheckEntries(local_path, table, &tool_index, 1) != 0) {
    UPDATE_LOG("RelocateUpdate failed.");
    UPDATE_ReportFailure(-1);
    UPDATE_FreeSubImages(table);
    return -1;
  }
  result = CheckPackage(request, local_path);
  if (result != 0) {
    UPDATE_ReportFailure(result);
    UPDATE_FreeSubImages(table);
    return result;
  }
  result = UPDATE_ExtractTool(&table->Entries[tool_index], local_path);
  if (result != 0) {
    UPDATE_LOG("RelocateUpdate failed.");
    UPDATE_ReportFailure(result);
    UPDATE_FreeSubImages(table);
    return result;
  }
  char dir[512];
  result = UPDATE_GetPackageDir(local_path, dir, sizeof dir);
  if (result != 0) {
    UPDATE_FreeSubImages(table);
    return result;
  }
  char params[kParamSize] = {};
  UPDATE_BuildHandOverArgs(request, extra, params);
  result = UPDATE_LaunchTool(dir, params);
  UPDATE_FreeSubImages(table);
  return result;
}
