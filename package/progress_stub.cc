// Placeholder until the status files land: progress reaches the watch loop only.
#include "package/progress.h"

void UPDATE_SetRate(uint32_t percent) {
  if (percent == 101) {
    UPDATE_SetProgress(-1, 0, 0);
  } else {
    UPDATE_SetProgress(0, static_cast<int32_t>(percent), 0);
  }
}

void UPDATE_ReportFailure(int32_t code) {
  UPDATE_SetRate(101);
  UPDATE_SetProgress(code, 0, 0);
}
