// The session's watch loop: polls ProgressState until the worker reports an end.
#pragma once

#include "package/update_result.h"

// What the loop does between two polls. The session waits one real second; unit tests
// pass their own pacer so that hundreds of polls take no time.
class WatchPacer {
 public:
  virtual ~WatchPacer() = default;
  // Called once after every poll that did not end the watch, with the mutex released.
  virtual void Pause() = 0;
};

// Polls once a second. Returns 0 on Done or Percent >= 100, the worker's ErrorCode when
// one is set (checked first at every poll), or -5 after 601 polls in a row without a
// rise of Percent.
int UPDATE_WatchProgress();
// Same, pausing through pacer between polls.
int UPDATE_WatchProgressWith(WatchPacer* pacer);

// Polls in a row without a rise that end the watch: more than this many.
constexpr int WATCH_IDLE_LIMIT = 600;
// Result of a watch that saw no progress for too long.
constexpr int WATCH_TIMEOUT = RESULT_WATCH_TIMEOUT;
