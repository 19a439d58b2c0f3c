#include "front/worker_thread.h"

#include <gtest/gtest.h>

#include "tests/ending_worker.h"

namespace {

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
