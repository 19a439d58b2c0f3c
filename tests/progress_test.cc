#include "package/progress.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "package/download_stat.h"

namespace {

// A failure code is stored alone; with code 0 the percentage and the done mark are.
TEST(Progress, SetProgressStoresCodeOrPercent) {
  UPDATE_ResetProgress();
  UPDATE_SetProgress(0, 40, 0);
  UPDATE_SetProgress(-4, 99, 1);
  ProgressState p = UPDATE_GetProgress();
  EXPECT_EQ(p.ErrorCode, -4);
  EXPECT_EQ(p.Percent, 40);
  EXPECT_EQ(p.Done, 0);
  UPDATE_SetProgress(0, 0, 1);
  p = UPDATE_GetProgress();
  EXPECT_EQ(p.ErrorCode, -4);
  EXPECT_EQ(p.Percent, 0);
  EXPECT_EQ(p.Done, 1);
}

// The reset at program start clears the progress and the whole download record, so a
// later rate report does not merge with a download of another run.
TEST(Progress, ResetClearsProgressAndDownloadRecord) {
  UPDATE_SetProgress(-1, 0, 0);
  UPDATE_SetProgress(0, 70, 1);
  g_DownloadStat.DlTotal = 5;
  g_DownloadStat.DlNow = 4;
  g_DownloadStat.DownladRate = 80;
  g_DownloadStat.Stat = DL_STAT_FAILED;
  snprintf(g_DownloadStat.Url, sizeof g_DownloadStat.Url, "http://host/Program.bin");
  snprintf(g_DownloadStat.OutPath, sizeof g_DownloadStat.OutPath, "/tmp/Program.bin");
  UPDATE_ResetProgress();
  ProgressState p = UPDATE_GetProgress();
  EXPECT_EQ(p.ErrorCode, 0);
  EXPECT_EQ(p.Percent, 0);
  EXPECT_EQ(p.Done, 0);
  EXPECT_EQ(g_DownloadStat.DlTotal, 0);
  EXPECT_EQ(g_DownloadStat.DlNow, 0);
  EXPECT_EQ(g_DownloadStat.DownladRate, 0u);
  EXPECT_EQ(g_DownloadStat.Stat, 0u);
  EXPECT_STREQ(g_DownloadStat.Url, "");
  EXPECT_STREQ(g_DownloadStat.OutPath, "");
}

}  // namespace
