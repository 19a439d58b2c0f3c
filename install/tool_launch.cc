/*
 * Builds the parameter text for a run of the packaged tool and then runs it. The append functions
 * add component words and mode flags to a caller's buffer, and the launch splits that text at
 * blanks into arguments between its own fixed words. While the child runs, two callbacks report
 * its start and end to the session.
 */
#include "install/tool_launch.h"

#include "base/paths.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/program_runner.h"
#include "base/text.h"
#include "install/tool_extract.h"
#include "package/progress.h"
#include "package/update_request.h"

namespace {

constexpr int kParamSize = TOOL_PARAMS_SIZE;

struct HandOverWord {
  uint32_t bit;
  const char* word;
};

// The session's watch follows the tool while it runs (and may end it): it learns the
// tool's id here.
void ToolStarted(pid_t pid, void*) { UPDATE_ToolStarted(pid); }
void ToolEnded(pid_t, void*) { UPDATE_ToolEnded(); }

const HandOverWord kWords[] = {
    {COMP_UIMAGE, "uImage "},         {COMP_PROGRAM, "program "},         {COMP_UBOOT, "uboot "},
    {COMP_CONFIG, "config "},         {COMP_ACTIVEX, "activex "},         {COMP_SLAVE_UBOOT, "slaveuboot "},
    {COMP_SLAVE_KERNEL, "slavekernel "}, {COMP_SLAVE_PROGRAM, "slaveprogram "}, {COMP_TVCONFIG, "tvconfig "},
};

}  // namespace

void UPDATE_AppendComponents(uint32_t mask, int exact, char* text) {
  for (const HandOverWord& w : kWords) {
    // Equality, not a bit test: a mask of two bits, such as COMP_UIMAGE | COMP_PROGRAM, matches no
    // row and falls through to the test after the loop.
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

int UPDATE_LaunchTool(const char* dir, const char* params) {
  char command[512];
  // This text is only logged, so cutting it at 511 characters does not change what runs.
  snprintf(command, sizeof command, "chmod +x %s; %s -local %s %s -loop", PATH_PACKAGED_TOOL, "/tmp/busybox update",
           dir, params);
  UPDATE_LOG_ONLY("%s\n", command);
  UPDATE_LOG("Launch update cmd (%s)\n", command);

  // The directory and the words come from outside (command line, package path), so the
  // tool is run without a shell: each word is one argument and nothing is interpreted.
  struct stat st;
  // Adds to the existing mode: 0644 becomes 0755.
  if (stat(PATH_PACKAGED_TOOL, &st) == 0) chmod(PATH_PACKAGED_TOOL, st.st_mode | S_IXUSR | S_IXGRP | S_IXOTH);
  std::vector<std::string> words = {PATH_PACKAGED_TOOL, "update", "-local", dir};
  std::string current;
  // The terminator is handled like a blank, so the last word is stored before the loop ends. Empty
  // words are dropped: "uImage  -f" gives "uImage" and "-f".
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
  // These pointers refer into the strings of words, so nothing may be added to it from here until
  // the run returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const ChildWatch watch = {ToolStarted, ToolEnded, nullptr};
  int status = FUNC_RunProgramWatched(argv.data(), watch);
  if (status == 0) return 0;
  UPDATE_LOG("Launch update cmd (%s) failed\n", command);
  return status;
}
