#include "front/entry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board_profile.h"
#include "flash/flash_tools.h"
#include "front/cmdline.h"
#include "front/handover.h"
#include "front/session.h"
#include "front/version_report.h"
#include "package/progress.h"

namespace {

struct Applet {
  const char* name;
  AppletHandler handler;
};

const Applet kApplets[] = {
    {"update", UPDATE_Main},
    {"flashcp", flashcp_main},
    {"flash_eraseall", flash_eraseall_main},
};

char g_extra_args[EXTRA_ARGS_SIZE];

bool LaunchedByHandOver(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "-loop") == 0) return true;
  }
  return false;
}

}  // namespace

AppletHandler UPDATE_FindApplet(const char* name) {
  for (const Applet& applet : kApplets) {
    if (strcmp(applet.name, name) == 0) return applet.handler;
  }
  return nullptr;
}

int UPDATE_Main(int argc, char** argv) {
  memset(g_extra_args, 0, sizeof g_extra_args);
  UPDATE_ResetProgress();

  if (argc <= 1) {
    UPDATE_PrintUsage();
    return -1;
  }
  if (argv[1][0] != '-') {
    AppletHandler handler = UPDATE_FindApplet(argv[1]);
    if (handler != nullptr) return handler(argc - 1, argv + 1);
  }
  if (UPDATE_SelectBoard() != 0) return -1;

  auto* request = static_cast<UpdateRequest*>(calloc(1, sizeof(UpdateRequest)));
  if (request == nullptr) {
    UPDATE_Reboot();
    return -1;
  }

  int parsed = UPDATE_ParseArgs(argc, argv, request, g_extra_args);
  int result = 0;
  if (parsed == -1 && LaunchedByHandOver(argc, argv)) {
    // A line with "-loop" comes from a hand-over and must install by itself: handing over
    // again would start the same tool on the same words for ever.
    UPDATE_PrintUsage();
    result = -1;
  } else if (parsed == -1 && request->CheckFlag == 1) {
    // A verify-only run never hands over: the packaged tool would not receive "-check"
    // and would install. Words it does not know make it a usage error.
    UPDATE_PrintUsage();
    result = -1;
  } else if (parsed == -1) {
    result = UPDATE_HandOver(request, g_extra_args);
  } else if (request->FixFlag == 1) {
    result = 0;  // the fix request does nothing with its value
  } else if (request->UpdateType == 0) {
    switch (request->InfoType) {
      case INFO_INNER_VERSION:
        UPDATE_PrintVersion(0);
        break;
      case 1:
      case INFO_VERSION:
        UPDATE_PrintVersion(20);
        break;
      case INFO_USAGE:
        UPDATE_PrintUsage();
        break;
      default:
        break;
    }
    fflush(stdout);
  } else {
    // The session owns the request from here: the worker thread may still read it.
    return UPDATE_RunSession(argc, argv, request);
  }
  free(request);
  return result;
}
