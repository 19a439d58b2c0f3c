#include "front/worker_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "tests/ending_worker.h"

namespace {

// What the worker thread's own end (a library's per-thread destructor) saw of the thread
// waiting for the worker: 1 when it ran while that thread still waited, 2 when the wait
// had already returned.
std::atomic<int> g_waiter_returned{0};
std::atomic<int> g_thread_end_saw{0};

void OnWorkerThreadEnd(void*) {
  // Bounded: half a second for the waiter to come back from its wait.
  for (int i = 0; i < 500 && g_waiter_returned.load() == 0; ++i) usleep(1000);
  g_thread_end_saw = g_waiter_returned.load() != 0 ? 2 : 1;
}

void SetThreadEndProbe(void* key) { pthread_setspecific(*static_cast<pthread_key_t*>(key), key); }

// The process exits right after the session's wait: a library's per-thread clean-up of
// the worker (libcrypto's, libcurl's) must be over by then, or it runs beside the exit's
// clean-up of the same library.
TEST(WorkerThread, TheEndWaitCoversTheWorkersThreadEnd) {
  g_waiter_returned = 0;
  g_thread_end_saw = 0;
  pthread_key_t key;
  ASSERT_EQ(pthread_key_create(&key, OnWorkerThreadEnd), 0);
  ASSERT_EQ(UPDATE_StartWorkerRunning(SetThreadEndProbe, &key), 0);
  EXPECT_EQ(UPDATE_WaitWorkerEndMs(30000), 0);
  g_waiter_returned = 1;
  for (int i = 0; i < 5000 && g_thread_end_saw.load() == 0; ++i) usleep(1000);
  EXPECT_EQ(g_thread_end_saw.load(), 1) << "the wait returned before the worker's thread had ended";
  pthread_key_delete(key);
}

// The session's wait for the worker's last steps ends when the worker does, not at its
// bound: the wait is woken by the end.
TEST(WorkerThread, TheWorkersEndWakesTheEndWait) {
  EndingWorker worker;
  ASSERT_EQ(UPDATE_StartWorkerRunning(EndingWorker::Run, &worker), 0);
  int bound_reached = -1;
  EXPECT_EQ(UPDATE_WaitWorkerEndMs(30000, &bound_reached), 0);
  ASSERT_EQ(worker.SawWaiterAsleep.load(), 1) << "precondition not reached: the waiter never slept";
  EXPECT_EQ(bound_reached, 0) << "the wait lasted its whole bound: the worker's end did not wake it";
}

// A worker held running is still there after the bound; once it ends, nothing runs.
TEST(WorkerThread, EndWaitBoundAndNoWorker) {
  HeldWorker worker;
  ASSERT_EQ(UPDATE_StartWorkerRunning(HeldWorker::Run, &worker), 0);
  int bound_reached = -1;
  EXPECT_EQ(UPDATE_WaitWorkerEndMs(0, &bound_reached), -1);
  EXPECT_EQ(bound_reached, 1);
  worker.Release = 1;
  EXPECT_EQ(UPDATE_WaitWorkerEndMs(30000, &bound_reached), 0);
  EXPECT_EQ(UPDATE_WaitWorkerEndMs(30000, &bound_reached), 0);  // none runs: at once
  EXPECT_EQ(bound_reached, 0);
}

}  // namespace
