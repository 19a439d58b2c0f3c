#include "package/progress.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "package/download_stat.h"
#include "scratch_dir.h"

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

// The rate another process wrote, as the watch follows a packaged tool: a number at the
// start of a plain file, read without blocking and never through a link.
TEST(Progress, ReadRateFromTheRateFile) {
  ScratchDir scratch;
  ASSERT_FALSE(scratch.path().empty());
  const std::string dir = scratch.path();
  const std::string path = dir + "/update_rate.log";
  struct Case {
    const char* name;
    const char* kind;  // "text", "missing", "fifo", "link", "dir"
    const char* text;
    int result;
    int32_t percent;
  };
  const Case cases[] = {
      {"a rate", "text", "65", 0, 65},
      {"zero", "text", "0", 0, 0},
      {"the failure mark", "text", "101", 0, 101},
      {"a line end after it", "text", "70\n", 0, 70},
      {"empty: a writer between truncate and write", "text", "", -1, -7},
      {"not a number", "text", "abc", -1, -7},
      {"a sign", "text", "-5", -1, -7},
      {"a huge number stays bounded", "text", "999999999999999", 0, 9999},
      {"no file", "missing", "", -1, -7},
      {"a FIFO without a writer", "fifo", "", -1, -7},
      {"a link to a rate", "link", "", -1, -7},
      {"a directory", "dir", "", -1, -7},
  };
  for (const Case& c : cases) {
    unlink(path.c_str());
    rmdir(path.c_str());
    const std::string kind = c.kind;
    if (kind == "text") {
      std::ofstream(path) << c.text;
    } else if (kind == "fifo") {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (kind == "link") {
      std::ofstream(dir + "/target") << "80";
      ASSERT_EQ(symlink("target", path.c_str()), 0);
    } else if (kind == "dir") {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    }
    int32_t percent = -7;
    EXPECT_EQ(UPDATE_ReadRate(path.c_str(), &percent), c.result) << c.name;
    EXPECT_EQ(percent, c.percent) << c.name;
  }
}

// The packaged tool's id is known only while it runs; a signal reaches it then only.
TEST(Progress, PackagedToolIsSignalledOnlyWhileItRuns) {
  EXPECT_EQ(UPDATE_ToolRunning(), 0);
  EXPECT_EQ(UPDATE_SignalTool(0), -1);
  UPDATE_ToolStarted(getpid());
  EXPECT_EQ(UPDATE_ToolRunning(), 1);
  EXPECT_EQ(UPDATE_SignalTool(0), 0);  // signal 0: the check only
  UPDATE_ToolEnded();
  EXPECT_EQ(UPDATE_ToolRunning(), 0);
  EXPECT_EQ(UPDATE_SignalTool(0), -1);
}

}  // namespace
