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

// One poll a second; the worker's return ends the pause at once, since its last report
// is then final (the next poll sees it). Once the worker has returned, the polls go on a
// second apart, so a run that ended without a report still times out as before.
class PollPacer : public WatchPacer {
 public:
  void Pause() override {
    if (!worker_returned_) {
      // The whole poll, unless the worker returns meanwhile.
      worker_returned_ = UPDATE_WaitWorkerEndMs(UPDATE_WATCH_POLL_MS) == 0;
      return;
    }
    struct timespec left = {UPDATE_WATCH_POLL_MS / 1000, (UPDATE_WATCH_POLL_MS % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

 private:
  bool worker_returned_ = false;
};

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

int UPDATE_WatchProgress() {
  PollPacer pacer;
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
