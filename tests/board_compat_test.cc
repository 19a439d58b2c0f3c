#include "package/board_compat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log.h"
#include "package/package_reader.h"
#include "package_fixture.h"

namespace {

// Runs the check on a 1792-byte region holding list (cut, no NUL when it fills it).
int Check(const std::string& list, const char* board, std::string* first_entry = nullptr) {
  std::vector<char> region(COMPAT_LIST_SIZE, '\0');
  memcpy(region.data(), list.data(), std::min<size_t>(list.size(), region.size()));
  int r = UPDATE_CheckBoard(region.data(), board);
  if (first_entry != nullptr) *first_entry = std::string(region.data(), strnlen(region.data(), region.size()));
  return r;
}

std::string Entries(int n, const std::string& last) {
  std::string s;
  for (int i = 1; i < n; ++i) {
    // Appended piece by piece: g++ 12 at -O3 reports a false -Wrestrict on "X" + to_string(i).
    s += 'X';
    s += std::to_string(i);
    s += '$';
  }
  return s + last;
}

TEST(BoardCompat, Matching) {
  const std::string b25 = "ABCDEFGHIJKLMNOPQRSTUVWXY";
  struct Case {
    std::string list;
    std::string board;
    int result;
  };
  const Case cases[] = {
      {"KV810-A1$KV820-A2", "KV820-A2", 0},
      {"KV820-A2X", "KV820-A2", -1},
      {"KV820-A", "KV820-A2", -1},
      {"kv820-a2", "KV820-A2", -1},  // case counts
      {" KV820-A2", "KV820-A2", -1}, // no trimming
      {b25.substr(0, 19), b25, 0},   // a long board type matches its first 19 characters
      {b25.substr(0, 19) + "ZZ", b25, 0},
      {"", "KV820-A2", -1},
      {"", "", 0},  // an empty list is one empty entry
      {"KV820-A2$", "", 0},
      {"KV820-A2$", "X", -1},
      {"Unknown", "Unknown", 0},
      {Entries(64, "KV820-A2"), "KV820-A2", 0},
      {Entries(65, "KV820-A2"), "KV820-A2", -1},  // the 65th entry is never looked at
      {std::string(1792, '$'), "KV820-A2", -1},
      {std::string(1792, '$'), "", 0},
      // A list filling its whole region: the last entry ends at the region's last byte.
      {std::string(1792 - 8, 'a').replace(1792 - 9, 1, "$") + "KV820-A2", "KV820-A2", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(c.list, c.board.c_str()), c.result) << c.list.substr(0, 40) << " / " << c.board;
  }
}

TEST(BoardCompat, SplitsInPlaceAndLogs) {
  ScratchDir dir;
  std::string log = dir.File("update.log");
  ASSERT_EQ(UPDATE_OpenLogAt(log.c_str()), 0);
  std::string first;
  testing::internal::CaptureStdout();
  EXPECT_EQ(Check("KV810-A1$KV820-A2$KV830", "KV820-A2", &first), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(first, "KV810-A1");
  testing::internal::CaptureStdout();
  EXPECT_EQ(Check("KV810-A1", "KV820-A2"), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Board type is not compatible.\n");
  UPDATE_CloseLog();
  std::string text = ReadFile(log);
  EXPECT_NE(text.find("]Get compatible board type: KV810-A1, pszBoardType: KV820-A2\n"), std::string::npos);
  EXPECT_NE(text.find("]Get compatible board type: KV820-A2, pszBoardType: KV820-A2\n"
                      "20"),
            std::string::npos);
  EXPECT_NE(text.find("]Board Compatible\n"), std::string::npos);
  EXPECT_EQ(text.find("KV830"), std::string::npos);  // the walk stops at the match
}

}  // namespace
