#include "base/tmp_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "package/package_reader.h"
#include "tests/package_fixture.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// What may wait at a fixed name, and what opening it for a rewrite must give: never a
// write through a link or into another file's second name, never a wait on a FIFO, a
// plain file of its own that nobody else may write kept in place, anything else replaced.
TEST(TmpFile, NothingAtTheNameIsWrittenThrough) {
  enum Kind { NOTHING, PLAIN, LINK, DANGLING, HARDLINK, FIFO, DIRECTORY, SHARED };
  struct Case {
    Kind kind;
    bool opens;
    bool kept;  // the same file stays, contents too unless truncated
  };
  const Case cases[] = {
      {NOTHING, true, false}, {PLAIN, true, true},  {LINK, true, false},        {DANGLING, true, false},
      {HARDLINK, true, false}, {FIFO, true, false}, {DIRECTORY, true, false}, {SHARED, true, false},
  };
  for (const Case& c : cases) {
    for (bool truncate : {false, true}) {
      ScratchDir dir;
      const std::string name = dir.File("status.log");
      const std::string victim = dir.File("victim");
      Put(victim, "victim text");
      switch (c.kind) {
        case NOTHING: break;
        case PLAIN: Put(name, "old text"); break;
        case LINK: ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0); break;
        case DANGLING: ASSERT_EQ(symlink(dir.File("created").c_str(), name.c_str()), 0); break;
        case HARDLINK: ASSERT_EQ(link(victim.c_str(), name.c_str()), 0); break;
        case FIFO: ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); break;
        case DIRECTORY:
          ASSERT_EQ(mkdir(name.c_str(), 0700), 0);
          ASSERT_EQ(symlink(victim.c_str(), (name + "/inside").c_str()), 0);
          break;
        case SHARED:
          Put(name, "old text");
          ASSERT_EQ(chmod(name.c_str(), 0666), 0);
          break;
      }
      int fd = FUNC_OpenTmpFile(name.c_str(), O_WRONLY | (truncate ? O_TRUNC : 0), 0644);
      SCOPED_TRACE(testing::Message() << "kind " << c.kind << " truncate " << truncate);
      EXPECT_EQ(fd >= 0, c.opens);
      if (fd >= 0) {
        EXPECT_EQ(write(fd, "new", 3), 3);
        close(fd);
        struct stat after {};
        ASSERT_EQ(lstat(name.c_str(), &after), 0);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(after.st_nlink, 1u);
        EXPECT_EQ(Read(name), c.kept && !truncate ? "new text" : "new");
        EXPECT_EQ(after.st_mode & 022, 0u);  // nobody else may write what the tool writes
      }
      EXPECT_EQ(Read(victim), "victim text");
      EXPECT_NE(access(dir.File("created").c_str(), F_OK), 0);
    }
  }
}

TEST(TmpFile, CreateAndPrepareAlwaysMakeAFreshFile) {
  ScratchDir dir;
  const std::string name = dir.File("psResult");
  const std::string victim = dir.File("victim");
  Put(victim, "victim text");
  ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0);
  ASSERT_EQ(FUNC_PrepareTmpFile(name.c_str(), 0644), 0);
  struct stat st {};
  ASSERT_EQ(lstat(name.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(Read(victim), "victim text");
  // A plain file is replaced too: whoever made it could swap it for a link later.
  Put(name, "old");
  int fd = FUNC_CreateTmpFile(name.c_str(), O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  close(fd);
  EXPECT_EQ(Read(name), "");
  // A folder in the way goes with all it holds, never followed into a link inside it.
  ASSERT_EQ(unlink(name.c_str()), 0);
  ASSERT_EQ(mkdir(name.c_str(), 0777), 0);
  ASSERT_EQ(mkdir((name + "/sub").c_str(), 0777), 0);
  ASSERT_EQ(symlink(dir.path().c_str(), (name + "/sub/up").c_str()), 0);
  Put(name + "/sub/file", "x");
  EXPECT_EQ(FUNC_PrepareTmpFile(name.c_str(), 0644), 0);
  EXPECT_EQ(Read(name), "");
  EXPECT_EQ(Read(victim), "victim text");
}

// The mode asked for is the mode made, whatever the umask: umask 0 must not leave a
// file others may write, a tight umask must not take away what readers need.
TEST(TmpFile, ModeIsExactWhateverTheUmask) {
  for (mode_t mask : {0000, 0022, 0077}) {
    SCOPED_TRACE(testing::Message() << "umask " << std::oct << mask);
    ScratchDir dir;
    const mode_t old = umask(mask);
    const std::string file = dir.File("cfginfo.txt");
    const std::string folder = dir.File("oem");
    int fd = FUNC_CreateTmpFile(file.c_str(), O_WRONLY, 0644);
    const int made_dir = FUNC_MakeTmpDir(folder.c_str(), 0755);
    umask(old);
    ASSERT_GE(fd, 0);
    close(fd);
    ASSERT_EQ(made_dir, 0);
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_EQ(FUNC_IsOwnTmpDir(folder.c_str()), 1);
  }
}

// A name a peer leaves counts only as a plain file of this user with one name that
// nobody else may write; anything else is removed, never followed.
TEST(TmpFile, PeerFileCountsOnlyWhenOwnAndUnshared) {
  enum Kind { NOTHING, OWN, SHARED, LINK, HARDLINK, FIFO, DIRECTORY };
  const struct {
    Kind kind;
    int result;
  } cases[] = {{NOTHING, 0}, {OWN, 1}, {SHARED, 0}, {LINK, 0}, {HARDLINK, 0}, {FIFO, 0}, {DIRECTORY, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind);
    ScratchDir dir;
    const std::string name = dir.File("busybox");
    const std::string victim = dir.File("victim");
    Put(victim, "victim text");
    switch (c.kind) {
      case NOTHING: break;
      case OWN: Put(name, "tool"); ASSERT_EQ(chmod(name.c_str(), 0755), 0); break;
      case SHARED: Put(name, "tool"); ASSERT_EQ(chmod(name.c_str(), 0757), 0); break;
      case LINK: ASSERT_EQ(symlink(victim.c_str(), name.c_str()), 0); break;
      case HARDLINK: ASSERT_EQ(link(victim.c_str(), name.c_str()), 0); break;
      case FIFO: ASSERT_EQ(mkfifo(name.c_str(), 0600), 0); break;
      case DIRECTORY: ASSERT_EQ(mkdir(name.c_str(), 0777), 0); break;
    }
    EXPECT_EQ(FUNC_KeepPeerFile(name.c_str()), c.result);
    struct stat st {};
    EXPECT_EQ(lstat(name.c_str(), &st) == 0, c.result == 1);
    EXPECT_EQ(Read(victim), "victim text");
  }
}

// Someone else makes the name between the helper's removal and its creation. What they
// made is never opened or written: made once, the next attempt gets a fresh file of its
// own; made at every attempt, the helper gives up.
struct Intruder {
  enum Kind { PLAIN, LINK, DANGLING, HARDLINK, FIFO } kind;
  int times;  // attempts that find the name taken
  std::string victim;
  std::string created;
  int made = 0;
  int plain_fd = -1;  // the intruder's own plain file, kept open to read it back
};

void Intrude(const char* path, void* context) {
  Intruder* in = static_cast<Intruder*>(context);
  if (in->made >= in->times) return;
  ++in->made;
  switch (in->kind) {
    case Intruder::PLAIN:
      if (in->plain_fd >= 0) close(in->plain_fd);
      in->plain_fd = open(path, O_RDWR | O_CREAT | O_EXCL, 0644);
      ASSERT_GE(in->plain_fd, 0);
      ASSERT_EQ(write(in->plain_fd, "intruder text", 13), 13);
      break;
    case Intruder::LINK: ASSERT_EQ(symlink(in->victim.c_str(), path), 0); break;
    case Intruder::DANGLING: ASSERT_EQ(symlink(in->created.c_str(), path), 0); break;
    case Intruder::HARDLINK: ASSERT_EQ(link(in->victim.c_str(), path), 0); break;
    case Intruder::FIFO: ASSERT_EQ(mkfifo(path, 0600), 0); break;
  }
}

TEST(TmpFile, ANameMadeDuringTheRaceIsNeverOpened) {
  for (Intruder::Kind kind : {Intruder::PLAIN, Intruder::LINK, Intruder::DANGLING, Intruder::HARDLINK, Intruder::FIFO}) {
    for (int times : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << ", taken " << times << " times");
      ScratchDir dir;
      const std::string name = dir.File("download_stat.log");
      Intruder in{kind, times, dir.File("victim"), dir.File("created")};
      Put(in.victim, "victim text");
      const TmpNameRace race{Intrude, &in};
      errno = 0;
      int fd = FUNC_CreateTmpFile(name.c_str(), O_WRONLY, 0644, &race);
      if (times < 3) {
        ASSERT_GE(fd, 0);
        EXPECT_EQ(write(fd, "new", 3), 3);
        struct stat mine {};
        ASSERT_EQ(fstat(fd, &mine), 0);
        close(fd);
        EXPECT_TRUE(S_ISREG(mine.st_mode));
        EXPECT_EQ(mine.st_nlink, 1u);
        EXPECT_EQ(Read(name), "new");
        if (in.plain_fd >= 0) {
          struct stat theirs {};
          ASSERT_EQ(fstat(in.plain_fd, &theirs), 0);
          EXPECT_NE(mine.st_ino, theirs.st_ino);
        }
      } else {
        EXPECT_EQ(fd, -1);
        EXPECT_EQ(errno, EEXIST);
      }
      EXPECT_EQ(in.made, times);
      if (in.plain_fd >= 0) {
        char text[32] = {};
        EXPECT_EQ(pread(in.plain_fd, text, sizeof text - 1, 0), 13);
        EXPECT_STREQ(text, "intruder text");
        close(in.plain_fd);
      }
      EXPECT_EQ(Read(in.victim), "victim text");
      EXPECT_NE(access(in.created.c_str(), F_OK), 0);
    }
  }
}

// Sub-images are taken out into fixed names ("/tmp/custom.zip", the tool's temporary
// name): a link there is replaced, not written through.
TEST(TmpFile, SubImageExtractionReplacesALink) {
  ScratchDir dir;
  const std::string package = dir.File("Program.bin");
  Put(package, std::string(4096, '\0') + "payload");
  const std::string target = dir.File("custom.zip");
  const std::string victim = dir.File("victim");
  Put(victim, "victim text");
  ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
  EXPECT_EQ(UPDATE_UnpackSubImage(package.c_str(), 4096, 7, target.c_str()), 0);
  EXPECT_EQ(Read(target), "payload");
  EXPECT_EQ(Read(victim), "victim text");
}

}  // namespace
