#include "front/handover.h"

#include <cstdio>

#include "front/cmdline.h"

// The hand-over is not built yet. Its first steps are: an unknown transfer type or a
// bad server address ends it with the usage text; everything else fails clearly.
int UPDATE_HandOver(UpdateRequest* request, const char*) {
  if (request->TransType > TRANS_CLOUD) {
    UPDATE_PrintUsage();
    return -1;
  }
  int result = UPDATE_CheckRemote(request);
  if (result != 0) return result;
  fprintf(stderr, "update: the hand-over to a packaged tool is not built yet\n");
  return -1;
}
