#include "front/watch.h"

#include <unistd.h>

#include "base/log.h"
#include "package/progress.h"

namespace {

class SecondPacer : public WatchPacer {
 public:
  void Pause() override { sleep(1); }
};

}  // namespace

int UPDATE_WatchProgress() {
  SecondPacer pacer;
  return UPDATE_WatchProgressWith(&pacer);
}

int UPDATE_WatchProgressWith(WatchPacer* pacer) {
  UPDATE_LOG("Begin to start watch!");
  int32_t best = 0;
  int idle = 0;
  do {
    // One consistent reading per poll, taken under the progress mutex.
    ProgressState state = UPDATE_GetProgress();
    if (state.ErrorCode != 0) {
      UPDATE_LOG("err:%d!\n", state.ErrorCode);
      return state.ErrorCode;
    }
    if (state.Done == 1 || state.Percent >= 100) return 0;
    if (state.Percent > best) {
      best = state.Percent;
      idle = 0;
    } else {
      ++idle;
    }
    pacer->Pause();
  } while (idle <= WATCH_IDLE_LIMIT);
  return WATCH_TIMEOUT;
}
