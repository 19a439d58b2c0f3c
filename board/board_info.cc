/*
 * Runs a shell command for each of two /proc files and hands its first line back through one
 * shared helper.
 */
#include "board/board_info.h"

#include <cstdio>
#include <cstring>

#include "base/text.h"

namespace {

int ReadFirstLine(const char* command, char* out) {
  // Set before anything can fail, so both -1 returns leave this text in out.
  FUNC_CopyText(out, "Unknown", 128);
  FILE* pipe = popen(command, "r");
  if (pipe == nullptr) return -1;
  char line[256];
  bool got = fgets(line, sizeof line, pipe) != nullptr;
  // Drain the rest so the writer never blocks on a full pipe.
  char sink[256];
  while (fgets(sink, sizeof sink, pipe) != nullptr) {
  }
  pclose(pipe);
  // An empty line stops here, so strlen below is at least 1.
  if (!got || line[0] == '\0') return -1;
  line[strlen(line) - 1] = '\0';
  FUNC_CopyText(out, line, 128);
  return 0;
}

}  // namespace

int FUNC_ReadBoardType(char* out) { return ReadFirstLine("cat /proc/board_type", out); }

int FUNC_ReadUbootRev(char* out) { return ReadFirstLine("cat /proc/uboot_rev", out); }
