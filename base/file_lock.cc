#include "base/file_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace {

void PauseFiveMs(void*) { usleep(5000); }

// A cooperating reader holds the lock for the few microseconds a read of a small file
// takes; tens of milliseconds cover a reader that was descheduled meanwhile.
const LockWait kDefaultWait = {10, PauseFiveMs, nullptr};

}  // namespace

int FUNC_LockWithin(int fd, const LockWait* wait) {
  if (wait == nullptr) wait = &kDefaultWait;
  for (int attempt = 1;; ++attempt) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK || attempt >= wait->Tries) return -1;
    wait->Pause(wait->Context);
  }
}
