// The session's watch loop: polls ProgressState until the worker reports an end.
#pragma once

#include <cstdint>

#include "package/update_result.h"

// What the loop does between two polls. The session waits one real second; unit tests
// pass their own pacer so that hundreds of polls take no time.
class WatchPacer {
 public:
  virtual ~WatchPacer() = default;
  // Called once after every poll that did not end the watch, with the mutex released.
  virtual void Pause() = 0;
};

// The session's pacer: until the worker returns, each pause is the worker end wait of
// poll_ms, which the worker's end cuts short (its last report is then final, and the
// next poll sees it at once); once it has returned, plain pauses of poll_ms, so a run
// that ended without a report still times out as before.
class WorkerEndPacer : public WatchPacer {
 public:
  explicit WorkerEndPacer(unsigned poll_ms) : poll_ms_(poll_ms) {}
  void Pause() override;
  // Pauses that ended before poll_ms had passed: the worker's end cut them short.
  long CutShort() const { return cut_short_; }

 private:
  unsigned poll_ms_;
  bool worker_returned_ = false;
  long cut_short_ = 0;
};

// Where the loop finds the progress of a packaged tool that a hand-over runs in a child
// process: the worker's own Percent stands still meanwhile. The session reads the update
// rate file the tool writes; unit tests script it.
class ToolProgress {
 public:
  virtual ~ToolProgress() = default;
  // 1 while a packaged tool runs, with *percent the rate it reported last (-1 when none
  // can be read); 0 when no tool runs.
  virtual int Read(int32_t* percent) = 0;
};

// Polls once a second. Returns 0 on Done or Percent >= 100, the worker's ErrorCode when
// one is set (checked first at every poll), or -5 after 601 polls in a row without a
// rise of Percent. While a packaged tool runs, a rise of the rate it reports counts as
// well (the start of a tool counts as one), so a tool that keeps reporting progress is
// waited for however long it runs.
int UPDATE_WatchProgress();
// Same, pausing through pacer between polls and following a tool through tool.
int UPDATE_WatchProgressWith(WatchPacer* pacer, ToolProgress* tool);

// Polls in a row without a rise that end the watch: more than this many.
constexpr int WATCH_IDLE_LIMIT = 600;
// Result of a watch that saw no progress for too long.
constexpr int WATCH_TIMEOUT = RESULT_WATCH_TIMEOUT;
