// A worker for the tests of the wait on a worker's end: it ends only once the thread that
// waits for it sleeps (in that wait), so that its end must wake the waiter. Started with
// UPDATE_StartWorkerRunning(EndingWorker::Run, &worker) from the waiting thread.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "package/progress.h"

struct EndingWorker {
  pid_t Waiter = static_cast<pid_t>(syscall(SYS_gettid));
  bool ReportDone = false;          // sets Done before it ends, as a finished run does
  std::atomic<int> SawWaiterAsleep{0};

  // The scheduler state letter of thread tid of this process ('S': asleep), or 0.
  static char StateOf(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) return 0;
    char line[512] = {};
    const size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    const std::string text(line, n);
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : 0;
  }

  static void Run(void* arg) {
    auto* w = static_cast<EndingWorker*>(arg);
    // Bounded: up to 10 s for the waiter to be asleep.
    for (int i = 0; i < 10000 && w->SawWaiterAsleep.load() == 0; ++i) {
      if (StateOf(w->Waiter) == 'S') {
        w->SawWaiterAsleep = 1;
      } else {
        usleep(1000);
      }
    }
    if (w->ReportDone) UPDATE_SetProgress(0, 100, 1);
  }
};

// A worker that runs until the test lets it go (at most 10 s). Started with
// UPDATE_StartWorkerRunning(HeldWorker::Run, &worker).
struct HeldWorker {
  std::atomic<int> Release{0};

  static void Run(void* arg) {
    auto* w = static_cast<HeldWorker*>(arg);
    for (int i = 0; i < 10000 && w->Release.load() == 0; ++i) usleep(1000);
  }
};
