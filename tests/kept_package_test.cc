#include "package/kept_package.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "package/package_checks.h"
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
  struct Case {
    std::string path;
    const char* why;
  } cases[] = {
      {plain + "/Program.bin", "a file group-writable"},
      {open_folder + "/Program.bin", "a folder others can write"},
      {linked + "/Program.bin", "a link on the way"},
      {plain, "a folder"},
      {dir_.File("missing"), "nothing there"},
      {"", "an empty path"},
  };
  for (const Case& c : cases) EXPECT_EQ(UPDATE_PackageKeptByRoot(c.path.c_str()), 0) << c.why;
}

// The rule's bits on a RAM file system (/dev/shm) with absolute paths. A row builds
// <scratch>/topN/mid/Program.bin and differs from a package kept in place in one bit of
// the file or of one of the two folders on the way (the scratch folder, /dev/shm, /dev
// and / stay as they are).
class KeptPackageModes : public ::testing::Test {
 protected:
  static constexpr uid_t kOther = 4242;  // neither root nor this user
  static constexpr uid_t kOwn = static_cast<uid_t>(-1);  // left as made

  void SetUp() override {
    ASSERT_FALSE(shm_.path().empty()) << "no /dev/shm";
    if (UPDATE_OnRamFs(shm_.path().c_str()) != 1) GTEST_SKIP() << "/dev/shm is no RAM file system here";
  }
  // The verdict on a fresh tree with these modes and owners.
  int Kept(mode_t top_mode, mode_t mid_mode, mode_t file_mode, uid_t mid_owner = kOwn, uid_t file_owner = kOwn) {
    const std::string top = shm_.File("top" + std::to_string(rows_++));
    const std::string mid = top + "/mid";
    const std::string file = mid + "/Program.bin";
    bool made = mkdir(top.c_str(), 0700) == 0 && mkdir(mid.c_str(), 0700) == 0 && WriteFile(file, "x") &&
                lchown(file.c_str(), file_owner, file_owner) == 0 && lchown(mid.c_str(), mid_owner, mid_owner) == 0 &&
                // chmod, not the mode of mkdir or open: the umask would clear bits of the rows.
                chmod(file.c_str(), file_mode) == 0 && chmod(mid.c_str(), mid_mode) == 0 &&
                chmod(top.c_str(), top_mode) == 0;
    struct stat st;
    made = made && lstat(mid.c_str(), &st) == 0 && (st.st_mode & 07777) == mid_mode;
    EXPECT_TRUE(made) << "cannot make " << file << ": " << strerror(errno);
    return made ? UPDATE_PackageKeptByRoot(file.c_str()) : -1;
  }

  ScratchDir shm_{"/dev/shm"};
  int rows_ = 0;
};

TEST_F(KeptPackageModes, EveryModeBitOfTheFileAndTheFoldersOnTheWay) {
  struct Case {
    const char* why;
    mode_t top;
    mode_t mid;
    mode_t file;
    int kept;
  } cases[] = {
      {"only the owner may write", 0755, 0755, 0644, 1},
      {"nobody may write", 0555, 0555, 0444, 1},
      {"file: group may write", 0755, 0755, 0664, 0},
      {"file: others may write", 0755, 0755, 0646, 0},
      {"parent: group may write", 0755, 0775, 0644, 0},
      {"parent: group may write, sticky", 0755, 01775, 0644, 1},
      {"parent: others may write", 0755, 0757, 0644, 0},
      {"parent: others may write, sticky", 0755, 01757, 0644, 1},
      {"parent: all may write", 0755, 0777, 0644, 0},
      {"parent: all may write, sticky (as /tmp)", 0755, 01777, 0644, 1},
      {"folder above: group may write", 0775, 0755, 0644, 0},
      {"folder above: group may write, sticky", 01775, 0755, 0644, 1},
      {"folder above: others may write", 0757, 0755, 0644, 0},
      {"folder above: others may write, sticky", 01757, 0755, 0644, 1},
      {"folder above: all may write", 0777, 0755, 0644, 0},
      {"folder above: all may write, sticky", 01777, 0755, 0644, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(Kept(c.top, c.mid, c.file), c.kept) << c.why;
}

// Another user (neither root nor this one) may change what he owns, sticky or not.
TEST_F(KeptPackageModes, OwnersOtherThanRootOrThisUser) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  struct Case {
    const char* why;
    mode_t mid;
    uid_t mid_owner;
    uid_t file_owner;
    int kept;
  } cases[] = {
      {"parent and file this user's", 0755, kOwn, kOwn, 1},
      {"file another user's", 0755, kOwn, kOther, 0},
      {"parent another user's", 0755, kOther, kOwn, 0},
      {"parent another user's, sticky", 01755, kOther, kOwn, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Kept(0755, c.mid, 0644, c.mid_owner, c.file_owner), c.kept) << c.why;
}

// What the path itself is: the same root-only file in /dev/shm is kept in place only by
// an absolute name that passes no link.
TEST_F(KeptPackageModes, OnlyAnAbsolutePathWithoutLinks) {
  const std::string folder = shm_.File("plain");
  const std::string file = folder + "/Program.bin";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_TRUE(WriteFile(file, "x"));
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(symlink("plain", shm_.File("linked").c_str()), 0);
  ASSERT_EQ(symlink(file.c_str(), shm_.File("Program.bin").c_str()), 0);
  EXPECT_EQ(UPDATE_PackageKeptByRoot(file.c_str()), 1) << "the file itself";
  EXPECT_EQ(UPDATE_PackageKeptByRoot(shm_.File("linked/Program.bin").c_str()), 0) << "a link on the way";
  EXPECT_EQ(UPDATE_PackageKeptByRoot(shm_.File("Program.bin").c_str()), 0) << "a link to the file";
  EXPECT_EQ(UPDATE_PackageKeptByRoot(folder.c_str()), 0) << "a folder";
  EXPECT_EQ(UPDATE_PackageKeptByRoot(shm_.File("missing").c_str()), 0) << "nothing there";
  // The same file by a name relative to the working folder.
  const int back = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  ASSERT_EQ(chdir(shm_.path().c_str()), 0);
  EXPECT_EQ(access("plain/Program.bin", F_OK), 0);
  EXPECT_EQ(UPDATE_PackageKeptByRoot("plain/Program.bin"), 0) << "a relative path";
  EXPECT_EQ(fchdir(back), 0);
  close(back);
}

// The same root-only file and folders in /tmp when that is on disk (as on a build host)
// are no package kept in place.
TEST(KeptPackageOnDisk, RootOnlyFileOutsideARamFileSystem) {
  ScratchDir disk("/tmp");
  ASSERT_FALSE(disk.path().empty());
  if (UPDATE_OnRamFs(disk.path().c_str()) != 0) GTEST_SKIP() << "/tmp is a RAM file system here";
  const std::string file = disk.File("Program.bin");
  ASSERT_TRUE(WriteFile(file, "x"));
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  ASSERT_EQ(chmod(disk.path().c_str(), 0755), 0);
  EXPECT_EQ(UPDATE_PackageKeptByRoot(file.c_str()), 0);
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
