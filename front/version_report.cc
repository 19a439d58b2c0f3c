#include "front/version_report.h"

#include <cstdio>

#include "board/board_info.h"
#include "package/version_file.h"

void UPDATE_PrintVersion(int kind) {
  VersionInfo info;
  FUNC_ReadVersion(&info);
  char board[128];
  char uboot[128];
  FUNC_ReadBoardType(board);
  FUNC_ReadUbootRev(uboot);
  switch (kind) {
    case 0:
      printf("Inerversion: %s\n", info.InnerVersion);
      break;
    case 1:
      printf("Current version: %s\n", info.PubVersion);
      printf("Build date: %s %s\n", info.BuildDate, info.BuildTime);
      break;
    case 20:
      printf("Current version: %s\n", info.PubVersion);
      printf("Inerversion: %s\n", info.InnerVersion);
      printf("Board type: %s\n", board);
      printf("Uboot version: %s\n", uboot);
      printf("Build date: %s %s\n", info.BuildDate, info.BuildTime);
      break;
    default:
      printf("update version: [%s]\n", UPDATE_TOOL_VERSION);
      break;
  }
  fflush(stdout);
}
