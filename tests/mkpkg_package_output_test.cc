#include "tools/package_output.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "package_fixture.h"

namespace {

std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// The output is refused when it is an input under any name; anything else may be written.
TEST(MkpkgOutput, OutputThatIsAnInput) {
  ScratchDir dir;
  ASSERT_TRUE(WriteFile(dir.File("kernel.img"), "kernel"));
  ASSERT_TRUE(WriteFile(dir.File("signing.pem"), "key"));
  ASSERT_TRUE(WriteFile(dir.File("old.bin"), "package"));
  ASSERT_EQ(symlink("kernel.img", dir.File("link.img").c_str()), 0);
  ASSERT_EQ(link(dir.File("kernel.img").c_str(), dir.File("hard.img").c_str()), 0);
  ASSERT_EQ(mkdir(dir.File("sub").c_str(), 0700), 0);
  const std::vector<BuildInput> inputs = {{dir.File("kernel.img"), "image 3"},
                                          {dir.File("missing.img"), "image 4"},
                                          {dir.File("signing.pem"), "the signing key"}};
  struct Case {
    std::string output;
    std::string problem;  // empty: may be written
  };
  const std::string own = "refusing to write the package over its own input: ";
  const Case cases[] = {
      {dir.File("kernel.img"), own + dir.File("kernel.img") + " is image 3 (" + dir.File("kernel.img") + ")"},
      {dir.File("link.img"), own + dir.File("link.img") + " is image 3 (" + dir.File("kernel.img") + ")"},
      {dir.File("hard.img"), own + dir.File("hard.img") + " is image 3 (" + dir.File("kernel.img") + ")"},
      {dir.File("sub/../kernel.img"), own + dir.File("sub/../kernel.img") + " is image 3 (" + dir.File("kernel.img") + ")"},
      {dir.File("signing.pem"), own + dir.File("signing.pem") + " is the signing key (" + dir.File("signing.pem") + ")"},
      {dir.File("sub"), "refusing to write the package over " + dir.File("sub") + ": not a regular file"},
      {"/dev/null", "refusing to write the package over /dev/null: not a regular file"},
      {dir.File("old.bin"), ""},
      {dir.File("missing.img"), ""},  // neither exists: nothing to destroy
      {dir.File("new.bin"), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(MKPKG_OutputProblem(c.output, inputs), c.problem) << c.output;
}

// What each way out of a build leaves in the output's folder: the new package under the
// output's name, or the previous one as it was; never the temporary file.
TEST(MkpkgOutput, CommitReplacesAbandonKeeps) {
  struct Case {
    const char* name;
    bool previous;     // a package is there before
    mode_t previous_mode;
    bool commit;
    mode_t mode;       // of the output afterwards
  };
  const mode_t mask = umask(027);
  const Case cases[] = {
      {"new package, umask 027", false, 0, true, 0640},
      {"replaces one, keeps its mode", true, 0604, true, 0604},
      {"abandoned over a package", true, 0600, false, 0600},
      {"abandoned, no package", false, 0, false, 0},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    const std::string out = dir.File("Program.bin");
    if (c.previous) {
      ASSERT_TRUE(WriteFile(out, "previous"));
      ASSERT_EQ(chmod(out.c_str(), c.previous_mode), 0);
    }
    {
      PackageOutput output;
      std::string error;
      ASSERT_EQ(output.Open(out, &error), 0) << error;
      ASSERT_EQ(output.Path().rfind(dir.path() + "/.Program.bin.", 0), 0u) << output.Path();
      EXPECT_EQ(ModeOf(output.Path()), 0600u) << c.name;
      ASSERT_TRUE(WriteFile(output.Path(), "new package"));
      EXPECT_EQ(ReadFile(out), c.previous ? "previous" : "") << c.name << ": changed before the commit";
      if (c.commit) {
        ASSERT_EQ(output.Commit(&error), 0) << c.name << ": " << error;
      }
    }
    std::set<std::string> expected;
    if (c.previous || c.commit) expected.insert("Program.bin");
    EXPECT_EQ(Names(dir.path()), expected) << c.name;
    if (c.commit) {
      EXPECT_EQ(ReadFile(out), "new package") << c.name;
    } else if (c.previous) {
      EXPECT_EQ(ReadFile(out), "previous") << c.name;
    }
    if (c.previous || c.commit) {
      EXPECT_EQ(ModeOf(out), c.mode) << c.name;
    }
  }
  umask(mask);
}

// An output that is a symbolic link: the file it names is replaced (beside it), the link
// stays, as when the package was written through it.
TEST(MkpkgOutput, ThroughALink) {
  ScratchDir dir;
  ASSERT_EQ(mkdir(dir.File("release").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(dir.File("release/Program.bin"), "previous"));
  ASSERT_EQ(symlink("release/Program.bin", dir.File("latest.bin").c_str()), 0);
  PackageOutput output;
  std::string error;
  ASSERT_EQ(output.Open(dir.File("latest.bin"), &error), 0) << error;
  EXPECT_EQ(output.Path().rfind(dir.File("release/.Program.bin."), 0), 0u) << output.Path();
  ASSERT_TRUE(WriteFile(output.Path(), "new package"));
  ASSERT_EQ(output.Commit(&error), 0) << error;
  struct stat st;
  ASSERT_EQ(lstat(dir.File("latest.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(dir.File("release/Program.bin")), "new package");
  EXPECT_EQ(Names(dir.File("release")), std::set<std::string>{"Program.bin"});
}

// A temporary name that no longer holds the file Open made is never renamed over the
// output.
TEST(MkpkgOutput, ReplacedTemporaryFileIsNotCommitted) {
  ScratchDir dir;
  const std::string out = dir.File("Program.bin");
  ASSERT_TRUE(WriteFile(out, "previous"));
  PackageOutput output;
  std::string error;
  ASSERT_EQ(output.Open(out, &error), 0) << error;
  ASSERT_EQ(unlink(output.Path().c_str()), 0);
  ASSERT_TRUE(WriteFile(output.Path(), "someone else's"));
  EXPECT_EQ(output.Commit(&error), -1);
  EXPECT_NE(error.find("was replaced"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(out), "previous");
}

}  // namespace
