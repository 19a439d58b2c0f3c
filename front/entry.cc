#include "front/entry.h"

#include <cstdio>
#include <cstring>

#include "board/board_profile.h"
#include "flash/flash_tools.h"
#include "front/cmdline.h"
#include "front/handover.h"
#include "base/log.h"
#include "front/session.h"
#include "front/version_report.h"
#include "package/progress.h"
#include "package/stop_signals.h"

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

// A line end in a value that reaches a transfer command would reach the server as a
// command of its own (FTP) or split the request; no value of the line needs any
// control character.
bool HasControlCharacter(const char* text) {
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != '\0'; ++p) {
    if (*p < 0x20 || *p == 0x7f) return true;
  }
  return false;
}

// Refuses values that must not reach a transfer: control characters (with the usage
// text) and a cloud location that its field would cut. Returns 0 or -1.
int CheckTransferValues(int argc, char** argv, const UpdateRequest* request) {
  const struct {
    const char* option;
    const char* value;
  } values[] = {
      {"remote", request->Remote}, {"-username", request->User}, {"-password", request->Password},
      {"-path", request->Path},    {"-mycloud", request->CloudUrl},
  };
  for (const auto& v : values) {
    if (HasControlCharacter(v.value)) {
      UPDATE_LOG("%s value holds a control character.\n", v.option);
      UPDATE_PrintUsage();
      return -1;
    }
  }
  // A location cut to its field would fetch another file.
  for (int i = 1; i < argc;) {
    OptionValue value;
    int next = UPDATE_NextArg(argc, argv, i, &value);
    if (value == VALUE_URL && strlen(argv[i + 1]) > sizeof request->CloudUrl - 1) {
      UPDATE_LOG("cloud url of %zu characters refused: at most %zu.\n", strlen(argv[i + 1]),
                 sizeof request->CloudUrl - 1);
      return -1;
    }
    i = next;
  }
  return 0;
}

// True when a help word ("-help", "-h", "--help") stands on the line as a word of its own
// (not as a value).
bool AsksForHelp(int argc, char** argv) {
  for (int i = 1; i < argc;) {
    OptionValue value;
    int next = UPDATE_NextArg(argc, argv, i, &value);
    if (value == VALUE_NONE && (strcmp(argv[i], "-help") == 0 || strcmp(argv[i], "-h") == 0 ||
                                strcmp(argv[i], "--help") == 0)) {
      return true;
    }
    i = next;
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
  // The update command (session or entry hand-over) may copy the package into RAM.
  UPDATE_CatchStopSignals();

  // The worker thread of a session works on its own copy of the request.
  UpdateRequest request = {};
  // The words the parser does not know, for a hand-over to the packaged tool.
  char extra_args[EXTRA_ARGS_SIZE] = {};
  int parsed = UPDATE_ParseArgs(argc, argv, &request, extra_args);
  int result = 0;
  if (parsed == -1 && UPDATE_HasRelaunchMark(argc, argv)) {
    // A line with "-loop" comes from a hand-over and must install by itself: handing over
    // again would start the same tool on the same words for ever.
    UPDATE_PrintUsage();
    result = -1;
  } else if (parsed == -1 && request.CheckFlag == 1) {
    // A verify-only run never hands over: the packaged tool would not receive "-check"
    // and would install. Words it does not know make it a usage error.
    UPDATE_PrintUsage();
    result = -1;
  } else if (parsed == -1) {
    result = CheckTransferValues(argc, argv, &request);
    if (result == 0) result = UPDATE_HandOver(&request, extra_args);
  } else if (request.FixFlag == 1) {
    result = 0;  // the fix request does nothing with its value
  } else if (request.UpdateType == 0 && request.InfoType == INFO_USAGE && !AsksForHelp(argc, argv)) {
    // A line marked only by "-loop" names nothing to do: that is not a success.
    UPDATE_PrintUsage();
    result = -1;
  } else if (request.UpdateType == 0) {
    switch (request.InfoType) {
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
  } else if ((request.UpdateType & ~COMP_HANDOVER) == 0 && request.CheckFlag != 1) {
    // No component selected: a session would stop the services, install nothing and
    // reboot as if it had succeeded. A verify-only run checks the package as it is.
    UPDATE_PrintUsage();
    result = -1;
  } else {
    result = CheckTransferValues(argc, argv, &request);
    if (result == 0) result = UPDATE_RunSession(argc, argv, &request);
  }
  return result;
}
