#include "front/watch.h"

#include <time.h>

#include <cerrno>

#include "base/log.h"
#include "base/paths.h"
#include "front/worker_thread.h"
#include "package/progress.h"

// Milliseconds between two polls. Test builds may shorten it (the device test of a
// long hand-over); the product keeps one second.
#ifndef UPDATE_WATCH_POLL_MS
#define UPDATE_WATCH_POLL_MS 1000
#endif

namespace {

// The packaged tool writes its progress to the same rate file as this process.
class RateFileProgress : public ToolProgress {
 public:
  int Read(int32_t* percent) override {
    if (UPDATE_ToolRunning() == 0) return 0;
    if (UPDATE_ReadRate(PATH_UPDATE_RATE, percent) != 0) *percent = -1;
    return 1;
  }
};

}  // namespace

void WorkerEndPacer::Pause() {
  if (!worker_returned_) {
    // The whole poll, unless the worker returns meanwhile.
    int bound_reached = 0;
    worker_returned_ = UPDATE_WaitWorkerEndMs(poll_ms_, &bound_reached) == 0;
    if (bound_reached == 0) ++cut_short_;
    return;
  }
  struct timespec left = {static_cast<time_t>(poll_ms_ / 1000), static_cast<long>(poll_ms_ % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

int UPDATE_WatchProgress() {
  WorkerEndPacer pacer(UPDATE_WATCH_POLL_MS);
  RateFileProgress tool;
  return UPDATE_WatchProgressWith(&pacer, &tool);
}

int UPDATE_WatchProgressWith(WatchPacer* pacer, ToolProgress* tool) {
  UPDATE_LOG("Begin to start watch!");
  int32_t best = 0;
  int idle = 0;
  bool following = false;
  int32_t tool_best = -1;
  do {
    // One consistent reading per poll, taken under the progress mutex.
    ProgressState state = UPDATE_GetProgress();
    if (state.ErrorCode != 0) {
      UPDATE_LOG("err:%d!\n", state.ErrorCode);
      return state.ErrorCode;
    }
    if (state.Done == 1 || state.Percent >= 100) return 0;
    bool rose = false;
    if (state.Percent > best) {
      best = state.Percent;
      rose = true;
    }
    int32_t reported = -1;
    if (tool->Read(&reported) == 1) {
      // A tool that has just started counts from its own first report.
      if (!following || reported > tool_best) {
        tool_best = reported;
        rose = true;
      }
      following = true;
    } else {
      following = false;
    }
    idle = rose ? 0 : idle + 1;
    pacer->Pause();
  } while (idle <= WATCH_IDLE_LIMIT);
  return WATCH_TIMEOUT;
}
