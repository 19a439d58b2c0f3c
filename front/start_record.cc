#include "front/start_record.h"

#include <cstring>

#include "base/log.h"
#include "base/text.h"

void UPDATE_JoinStartArgs(int argc, char** argv, char* text, unsigned long size) {
  if (size == 0) return;
  text[0] = '\0';
  for (int i = 0; i < argc; ++i) {
    FUNC_AppendText(text, argv[i], size);
    FUNC_AppendText(text, " ", size);
    // The same words the parser takes a password after.
    if ((strcmp(argv[i], "-password") == 0 || strcmp(argv[i], "-p") == 0) && i + 1 < argc) {
      FUNC_AppendText(text, PASSWORD_MASK, size);
      FUNC_AppendText(text, " ", size);
      ++i;
    }
  }
}

void UPDATE_LogStart(int argc, char** argv, const UpdateRequest* request) {
  char text[512];
  UPDATE_JoinStartArgs(argc, argv, text, sizeof text);
  UPDATE_LOG("Start update process: %s\n", text);
  UPDATE_LOG_ONLY("TransType:%u, UpdateType:%u, ForceFlag:%u, remote:%s, user:%s, password:%s\n",
                  static_cast<unsigned>(request->TransType), static_cast<unsigned>(request->UpdateType),
                  static_cast<unsigned>(request->ForceFlag), request->Remote, request->User, PASSWORD_MASK);
}
