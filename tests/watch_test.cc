#include "front/watch.h"

#include <gtest/gtest.h>

#include "front/worker_thread.h"
#include "package/progress.h"
#include "tests/ending_worker.h"

namespace {

// Plays the worker: after every pause it may change ProgressState, as a worker running
// beside the loop would. Counts the pauses (the loop's seconds).
class ScriptedWorker : public WatchPacer {
 public:
  // Percent rises by one every rise_every pauses (0: never), up to 100.
  explicit ScriptedWorker(int rise_every) : rise_every_(rise_every) {}
  void Pause() override {
    ++pauses;
    if (rise_every_ > 0 && pauses % rise_every_ == 0) UPDATE_SetProgress(0, pauses / rise_every_, 0);
  }
  long pauses = 0;

 private:
  int rise_every_;
};

// No packaged tool runs.
class NoTool : public ToolProgress {
 public:
  int Read(int32_t*) override { return 0; }
};

TEST(WatchProgress, EndsAtOnceOnTheFirstPollThatShowsAnEnd) {
  struct Case {
    const char* name;
    int32_t error;
    int32_t percent;
    int32_t done;
    int expected;
  };
  const Case cases[] = {
      {"error wins over 100 %", -4, 100, 0, -4},
      {"error wins over done", -2, 0, 1, -2},
      {"done without progress", 0, 0, 1, 0},
      {"100 %", 0, 100, 0, 0},
      {"above 100 %", 0, 101, 0, 0},
  };
  for (const Case& c : cases) {
    UPDATE_ResetProgress();
    UPDATE_SetProgress(0, c.percent, c.done);
    if (c.error != 0) UPDATE_SetProgress(c.error, 0, 0);
    ScriptedWorker worker(0);
    NoTool tool;
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_WatchProgressWith(&worker, &tool), c.expected) << c.name;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(worker.pauses, 0) << c.name;
    std::string expected_out = "Begin to start watch!";
    if (c.error != 0) expected_out += "err:" + std::to_string(c.error) + "!\n";
    EXPECT_EQ(out, expected_out) << c.name;
  }
}

TEST(WatchProgress, IdleLimitCountsPollsWithoutARise) {
  struct Case {
    int rise_every;  // pauses between two rises of Percent
    int expected;
    long pauses;     // seconds the loop waited
  };
  const Case cases[] = {
      {0, WATCH_TIMEOUT, 601},      // stuck at 0: the 601st idle poll ends it
      {601, WATCH_TIMEOUT, 601},    // the rise comes one poll too late
      {600, 0, 600L * 100},         // a rise just in time, all the way to 100 %
      {540, 0, 540L * 100},         // one point every nine minutes never times out
  };
  for (const Case& c : cases) {
    UPDATE_ResetProgress();
    ScriptedWorker worker(c.rise_every);
    NoTool tool;
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_WatchProgressWith(&worker, &tool), c.expected) << c.rise_every;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(worker.pauses, c.pauses) << c.rise_every;
  }
}

TEST(WatchProgress, StalledAfterSomeProgressTimesOut) {
  UPDATE_ResetProgress();
  UPDATE_SetProgress(0, 60, 0);  // the level reached before counts as the best
  ScriptedWorker worker(0);
  NoTool tool;
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_WatchProgressWith(&worker, &tool), WATCH_TIMEOUT);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(worker.pauses, 602);  // the first poll is a rise from 0 to 60
  UPDATE_ResetProgress();
}

// A first stage that hands over: its own Percent stands at 20 while the packaged tool
// runs from pause tool_start to pause tool_end, reporting 60 and one point more every
// rise_every pauses (0: never more; -1: nothing readable). When the tool has ended, the
// worker sets 100 if finish is set.
class HandOverRun : public WatchPacer, public ToolProgress {
 public:
  HandOverRun(long tool_start, long tool_end, int rise_every, bool finish)
      : tool_start_(tool_start), tool_end_(tool_end), rise_every_(rise_every), finish_(finish) {}
  void Pause() override {
    ++pauses;
    if (pauses == tool_end_ && finish_) UPDATE_SetProgress(0, 100, 0);
  }
  int Read(int32_t* percent) override {
    if (pauses < tool_start_ || pauses >= tool_end_) return 0;
    const long ran = pauses - tool_start_;
    *percent = rise_every_ < 0 ? -1 : 60 + (rise_every_ > 0 ? static_cast<int32_t>(ran / rise_every_) : 0);
    return 1;
  }
  long pauses = 0;

 private:
  long tool_start_;
  long tool_end_;
  int rise_every_;
  bool finish_;
};

TEST(WatchProgress, FollowsThePackagedToolWhileItRuns) {
  struct Case {
    const char* name;
    long tool_start;
    long tool_end;
    int rise_every;
    bool finish;
    int expected;
    long pauses;
  };
  const Case cases[] = {
      // The tool runs 2000 polls, far past the first stage's own limit, and reports.
      {"reporting tool outlasts the limit", 0, 2000, 300, true, 0, 2000},
      {"a rise just in time", 0, 2000, 601, true, 0, 2000},
      {"a rise one poll too late", 0, 2000, 602, true, WATCH_TIMEOUT, 602},
      {"a tool that reports nothing new", 0, 2000, 0, true, WATCH_TIMEOUT, 602},
      {"a tool whose reports cannot be read", 0, 2000, -1, true, WATCH_TIMEOUT, 602},
      // The first stage idles 500 polls before its tool starts: the start is a rise.
      {"late start, then reports", 500, 1400, 500, true, 0, 1400},
      {"late start, nothing readable: 601 polls from the start", 500, 2000, -1, true, WATCH_TIMEOUT, 1102},
      // Once the tool has ended, only the worker's own rises count: the last report (66,
      // at poll 600) is followed by 601 idle polls.
      {"limit after the tool ended", 0, 700, 100, false, WATCH_TIMEOUT, 1202},
  };
  for (const Case& c : cases) {
    UPDATE_ResetProgress();
    UPDATE_SetProgress(0, 20, 0);
    HandOverRun run(c.tool_start, c.tool_end, c.rise_every, c.finish);
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_WatchProgressWith(&run, &run), c.expected) << c.name;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(run.pauses, c.pauses) << c.name;
  }
  UPDATE_ResetProgress();
}

// The session's pacer: a worker that reports its end and returns during a poll's pause
// cuts the pause short, and the next poll sees the end (a run does not end a poll late).
TEST(WatchProgress, TheWorkersEndCutsThePauseShort) {
  UPDATE_ResetProgress();
  EndingWorker worker;
  worker.ReportDone = true;
  ASSERT_EQ(UPDATE_StartWorkerRunning(EndingWorker::Run, &worker), 0);
  WorkerEndPacer pacer(30000);
  NoTool tool;
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_WatchProgressWith(&pacer, &tool), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(worker.SawWaiterAsleep.load(), 1) << "precondition not reached: the watch never slept";
  EXPECT_EQ(pacer.CutShort(), 1) << "the pause lasted its whole poll: the worker's end did not wake it";
  EXPECT_EQ(UPDATE_WaitWorkerEndMs(30000), 0);
  UPDATE_ResetProgress();
}

// A pause through which the worker runs on lasts its whole poll: it is not counted as
// cut short (a poll of 0 ms, so that it takes no time).
TEST(WatchProgress, APauseTheWorkerRunsThroughIsNotCutShort) {
  HeldWorker worker;
  ASSERT_EQ(UPDATE_StartWorkerRunning(HeldWorker::Run, &worker), 0);
  WorkerEndPacer pacer(0);
  pacer.Pause();
  EXPECT_EQ(pacer.CutShort(), 0);
  worker.Release = 1;
  EXPECT_EQ(UPDATE_WaitWorkerEndMs(30000), 0);
}

}  // namespace
