#include "package/kept_package.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "package_fixture.h"

namespace {

class KeptPackageTest : public LoggedScratchTest {
 protected:
  // The names under the scratch folder that start with prefix.
  int CountNamed(const std::string& prefix) {
    int n = 0;
    DIR* d = opendir(dir_.path().c_str());
    if (d == nullptr) return -1;
    while (struct dirent* e = readdir(d)) {
      if (std::string(e->d_name).rfind(prefix, 0) == 0) ++n;
    }
    closedir(d);
    return n;
  }
  std::string Template() { return dir_.File("checked.XXXXXX"); }
};

// A package that others may change (its folder is group-writable) is copied whole into a
// fresh private folder, and the folder goes with everything in it when the owner ends.
TEST_F(KeptPackageTest, CopyIsPrivateWholeAndRemovedAfterwards) {
  const std::string drop = dir_.File("drop");
  ASSERT_EQ(mkdir(drop.c_str(), 0775), 0);
  ASSERT_EQ(chmod(drop.c_str(), 0775), 0);
  std::string bytes(600 * 1024 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 4096);
  const std::string source = drop + "/Program.bin";
  ASSERT_TRUE(WriteFile(source, bytes));
  EXPECT_EQ(UPDATE_PackageKeptByRoot(source.c_str()), 0);
  std::string copy;
  {
    KeptPackage kept;
    ASSERT_EQ(UPDATE_KeepPackageIn(Template().c_str(), source.c_str(), &kept), 0);
    EXPECT_EQ(kept.Copied(), 1);
    copy = kept.Path();
    EXPECT_NE(copy, source);
    EXPECT_EQ(copy.substr(copy.size() - 12), "/Program.bin");
    EXPECT_EQ(ReadFile(copy), bytes);
    struct stat st;
    ASSERT_EQ(lstat(copy.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const std::string folder = copy.substr(0, copy.size() - 12);
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // A second name made beside it by the installation goes too.
    ASSERT_EQ(link(copy.c_str(), (folder + "/lnAll.bin").c_str()), 0);
    // The original may change now: the copy does not.
    ASSERT_TRUE(WriteFile(source, "changed"));
    EXPECT_EQ(ReadFile(copy), bytes);
    EXPECT_NE(ReadFile(log_).find("copied to " + copy + " (" + std::to_string(bytes.size()) + " bytes)"),
              std::string::npos);
  }
  EXPECT_NE(access(copy.c_str(), F_OK), 0);
  EXPECT_EQ(CountNamed("checked."), 0);
}

// Nothing that can be changed by someone else than root counts as kept in place.
TEST_F(KeptPackageTest, OnlyAnUnlinkedRootOnlyPathIsKeptInPlace) {
  const std::string plain = dir_.File("plain");
  ASSERT_EQ(mkdir(plain.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(plain + "/Program.bin", "x"));
  ASSERT_EQ(chmod((plain + "/Program.bin").c_str(), 0664), 0);
  const std::string open_folder = dir_.File("open");
  ASSERT_EQ(mkdir(open_folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(open_folder.c_str(), 0757), 0);
  ASSERT_TRUE(WriteFile(open_folder + "/Program.bin", "x"));
  ASSERT_EQ(chmod((open_folder + "/Program.bin").c_str(), 0644), 0);
  const std::string linked = dir_.File("linked");
  ASSERT_EQ(symlink("plain", linked.c_str()), 0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string abs = std::string(cwd) + "/";
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {
      {plain + "/Program.bin", "a relative path"},
      {abs + plain + "/Program.bin", "a file group-writable"},
      {abs + open_folder + "/Program.bin", "a folder others can write"},
      {abs + linked + "/Program.bin", "a link on the way"},
      {abs + plain, "a folder"},
      {abs + dir_.File("missing"), "nothing there"},
      {"", "an empty path"},
  };
  for (const Case& c : cases) EXPECT_EQ(UPDATE_PackageKeptByRoot(c.path.c_str()), 0) << c.why;
}

// A package that cannot be read leaves no folder behind, and a FIFO does not block.
TEST_F(KeptPackageTest, UnreadablePackageLeavesNothing) {
  const std::string fifo = dir_.File("Program.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& path : {fifo, dir_.File("missing/Program.bin"), dir_.path()}) {
    KeptPackage kept;
    EXPECT_EQ(UPDATE_KeepPackageIn(Template().c_str(), path.c_str(), &kept), -1) << path;
    EXPECT_EQ(kept.Copied(), 0) << path;
    EXPECT_STREQ(kept.Path(), "") << path;
  }
  EXPECT_EQ(CountNamed("checked."), 0);
}

}  // namespace
