#include "package/package_checks.h"

#include <gtest/gtest.h>

#include <string>

#include "base/text.h"
#include "package/update_request.h"
#include "package/validity.h"

namespace {

TEST(PackageChecks, PackageDir) {
  struct Case {
    std::string path;
    unsigned long size;
    int result;
    std::string dir;
    std::string console;
  };
  const std::string p511 = std::string(510, 'd') + "/";
  const std::string p512 = std::string(511, 'd') + "/";
  const Case cases[] = {
      {"/tmp/Program.bin", 512, 0, "/tmp/", ""},
      {"Program.bin", 512, 0, ".", ""},
      // The directory of the very file: a folder whose name holds "Program.bin" is kept.
      {"/pkg/Program.bin.d/Program.bin", 512, 0, "/pkg/Program.bin.d/", ""},
      {"/a/Program.bin/b/Program.bin", 512, 0, "/a/Program.bin/b/", ""},
      {"/tmp//Program.bin", 512, 0, "/tmp//", ""},
      // Another file's name: the tool would open a "Program.bin" that nobody checked.
      {"/data/Program.bin.old", 512, -1, "", "update invalid bin file /data/Program.bin.old (no Program.bin).\n"},
      {"/data/xProgram.bin", 512, -1, "", "update invalid bin file /data/xProgram.bin (no Program.bin).\n"},
      {"rogram.bin", 512, -1, "", "update invalid bin file rogram.bin (no Program.bin).\n"},
      {"/mnt/program.bin", 512, -1, "", "update invalid bin file /mnt/program.bin (no Program.bin).\n"},
      {p511 + "Program.bin", 512, 0, p511, ""},
      {p512 + "Program.bin", 512, -1, "",
       "update invalid bin file " + p512 + "Program.bin (unexpected size 512, max 511).\n"},
      {"/tmp/Program.bin", 1, -1, "", ""},
      {"/tmp/Program.bin", 0, -1, "", ""},
      {"Program.bin", 2, 0, ".", ""},
  };
  for (const Case& c : cases) {
    char dir[1024];
    memset(dir, 'Q', sizeof dir);
    testing::internal::CaptureStdout();
    EXPECT_EQ(UPDATE_GetPackageDir(c.path.c_str(), dir, c.size), c.result) << c.path;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
    if (c.result == 0) {
      EXPECT_EQ(std::string(dir), c.dir);
    }
  }
}

TEST(PackageChecks, RamLocation) {
  // /proc is neither tmpfs nor ramfs; a missing file fails the query. Both need a copy.
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_IsRamFs("/proc/self/status"), 0);
  EXPECT_EQ(UPDATE_NeedRamCopy("/proc/self/status"), 1);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("update file /proc/self/status in fs 0x9fa0 (neither 0x1021994 nor 0x858458f6).\n"),
            std::string::npos);
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_NeedRamCopy("/nonexistent/Program.bin"), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "update check fs of file /nonexistent/Program.bin error No such file or directory.\n");
  // The fixed RAM path needs no query at all.
  testing::internal::CaptureStdout();
  EXPECT_EQ(UPDATE_NeedRamCopy("/tmp/Program.bin"), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // /dev/shm is tmpfs on every Linux host that has it.
  if (UPDATE_IsRamFs("/dev/shm") == 1) {
    EXPECT_EQ(UPDATE_NeedRamCopy("/dev/shm"), 0);
  }
}

}  // namespace
