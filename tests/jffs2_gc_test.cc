/*
 * Checks how MTD devices are counted in a text listing, by writing small listings into a scratch
 * directory and passing their paths to UPDATE_CountMtdAt.
 */
#include "install/jffs2_gc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "scratch_dir.h"

namespace {

// Uses EXPECT_NE with an early return because gtest's ASSERT macros need a function returning
// void; after a failed open the caller still gets the path.
std::string WriteListing(const ScratchDir& dir, const std::string& name, const std::string& text) {
  std::string path = dir.File(name);
  FILE* f = fopen(path.c_str(), "w");
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return path;
  fputs(text.c_str(), f);
  fclose(f);
  return path;
}

TEST(CountMtd, CountsDeviceLinesOnly) {
  ScratchDir dir;
  std::string listing = "dev:    size   erasesize  name\n";
  for (int i = 0; i < 19; ++i) listing += "mtd" + std::to_string(i) + ": 00100000 00020000 \"p\"\n";
  // The loop writes mtd0 to mtd18, so 19 is the count without the header line.
  EXPECT_EQ(UPDATE_CountMtdAt(WriteListing(dir, "mtd19", listing).c_str()), 19);
  EXPECT_EQ(UPDATE_CountMtdAt(WriteListing(dir, "mtd0", "dev:    size   erasesize  name\n").c_str()), 0);
  // A 600-character line is one line: its tail must not count as another device.
  std::string long_line = "mtd0: " + std::string(600, 'x') + "mtd\n";
  EXPECT_EQ(UPDATE_CountMtdAt(WriteListing(dir, "mtdlong", long_line + "mtd1: x\n").c_str()), 2);
}

TEST(CountMtd, MissingListingCountsZero) {
  ScratchDir dir;
  testing::internal::CaptureStdout();
  // A header-only listing also counts 0, so just the message on stdout tells a missing file apart.
  EXPECT_EQ(UPDATE_CountMtdAt(dir.File("no-such-mtd").c_str()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to open No such file or directory\n");
}

}  // namespace
