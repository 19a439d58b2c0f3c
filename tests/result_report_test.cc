/*
 * Captures what the result report and the NOR unlock print to standard output and compares it
 * exactly, after selecting the board whose profile both tests rely on.
 */
#include "front/result_report.h"

#include <gtest/gtest.h>

#include "board/board_profile.h"
#include "front/nor_unlock.h"

namespace {

TEST(ReportResult, LinesByUpdateType) {
  ASSERT_EQ(UPDATE_SelectBoard(), 0);
  struct Case {
    unsigned type;
    // The whole expected output: the line for a full update has no line feed at its end, while
    // each line for a single part has one.
    const char* lines;
  };
  const Case cases[] = {
      {COMP_ALL | COMP_HANDOVER, ""},
      {COMP_UBOOT | COMP_HANDOVER, ""},
      {COMP_ALL, "update all success!"},
      {COMP_ALL | COMP_UBOOT, "update all success!"},  // the profile's part of COMP_ALL decides
      {COMP_UIMAGE | COMP_PROGRAM, "update uImage success!\nupdate program success!\n"},
      {COMP_UBOOT | COMP_CONFIG | COMP_BOOTLOGO, "update uboot success!\nupdate config success!\nupdate bootlogo success!\n"},
      {COMP_SLAVE_UBOOT | COMP_SLAVE_KERNEL | COMP_SLAVE_PROGRAM,
       "update slave_uboot success!\nupdate slave_kernel success!\nupdate slave_program success!\n"},
      {COMP_TVCONFIG, ""},  // bit 11 lies outside the report
      {COMP_TVCONFIG | COMP_ACTIVEX, "update activex success!\n"},
  };
  for (const Case& c : cases) {
    UpdateRequest request{};
    request.UpdateType = static_cast<uint16_t>(c.type);
    // gtest allows one stdout capture at a time, so the single GetCapturedStdout call below must
    // end this one before the next case starts.
    testing::internal::CaptureStdout();
    UPDATE_ReportResult(&request);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines) << std::hex << c.type;
  }
}

TEST(UnlockNorFlash, NandBoardDoesNothing) {
  ASSERT_EQ(UPDATE_SelectBoard(), 0);
  testing::internal::CaptureStdout();
  UPDATE_UnlockNorFlashAt("no-such-device");
  // Only silence on standard output is checked here; the call returns nothing the test looks at.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

}  // namespace
