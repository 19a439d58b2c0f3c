/*
 * Runs UPDATE_NeedEnvRefresh on version strings and expects 1 with a printed line when the
 * characters after "B32" are 04 or cut short, otherwise 0 with no output.
 */
#include "package/env_refresh_policy.h"

#include <gtest/gtest.h>

namespace {

TEST(EnvRefreshPolicy, MajorBelowFive) {
  struct Case {
    const char* pub;
    int result;
  };
  const Case cases[] = {{"B3204P01", 1}, {"B3205P01", 0}, {"B3210", 0}, {"", 1}, {"B32", 1},
                        {"B320", 1},     {"B3299", 0},    {"B32A0", 0}};
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_NeedEnvRefresh(c.pub), c.result) << c.pub;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.result ? "need to refresh env\n" : "") << c.pub;
  }
}

}  // namespace
