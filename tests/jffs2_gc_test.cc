#include "install/jffs2_gc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string WriteListing(const std::string& name, const std::string& text) {
  std::string path = std::string(TEST_BINARY_DIR) + "/" + name;
  FILE* f = fopen(path.c_str(), "w");
  fputs(text.c_str(), f);
  fclose(f);
  return path;
}

TEST(CountMtd, CountsDeviceLinesOnly) {
  std::string listing = "dev:    size   erasesize  name\n";
  for (int i = 0; i < 19; ++i) listing += "mtd" + std::to_string(i) + ": 00100000 00020000 \"p\"\n";
  EXPECT_EQ(UPDATE_CountMtdAt(WriteListing("mtd19", listing).c_str()), 19);
  EXPECT_EQ(UPDATE_CountMtdAt(WriteListing("mtd0", "dev:    size   erasesize  name\n").c_str()), 0);
  // A 600-character line is one line: its tail must not count as another device.
  std::string long_line = "mtd0: " + std::string(600, 'x') + "mtd\n";
  EXPECT_EQ(UPDATE_CountMtdAt(WriteListing("mtdlong", long_line + "mtd1: x\n").c_str()), 2);
}

TEST(CountMtd, MissingListingCountsZero) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_CountMtdAt((std::string(TEST_BINARY_DIR) + "/no-such-mtd").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to open No such file or directory\n");
}

}  // namespace
