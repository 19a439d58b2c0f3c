#include "front/watch.h"

#include <gtest/gtest.h>

#include "package/progress.h"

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
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_WatchProgressWith(&worker), c.expected) << c.name;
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
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_WatchProgressWith(&worker), c.expected) << c.rise_every;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(worker.pauses, c.pauses) << c.rise_every;
  }
}

TEST(WatchProgress, StalledAfterSomeProgressTimesOut) {
  UPDATE_ResetProgress();
  UPDATE_SetProgress(0, 60, 0);  // the level reached before counts as the best
  ScriptedWorker worker(0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_WatchProgressWith(&worker), WATCH_TIMEOUT);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(worker.pauses, 602);  // the first poll is a rise from 0 to 60
  UPDATE_ResetProgress();
}

}  // namespace
