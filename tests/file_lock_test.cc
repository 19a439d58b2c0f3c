#include "base/file_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "tests/package_fixture.h"

namespace {

// Another open file of the same file holds the lock; the pause lets it go at a chosen
// pause, or never.
struct Holder {
  int fd;
  int release_at;  // 0: never
  int pauses = 0;
};

void CountPause(void* context) {
  Holder* h = static_cast<Holder*>(context);
  if (++h->pauses == h->release_at) flock(h->fd, LOCK_UN);
}

TEST(FileLock, WaitsForAHolderOnlySoLong) {
  struct Case {
    const char* what;
    int hold;  // flock operation of the other holder, 0 for none
    int release_at;
    int result;
    int pauses;
  } cases[] = {
      {"nobody holds it", 0, 0, 0, 0},
      {"exclusive holder lets go at the 1st pause", LOCK_EX, 1, 0, 1},
      {"shared holder lets go at the 4th pause", LOCK_SH, 4, 0, 4},
      {"holder lets go at the last pause", LOCK_EX, 4, 0, 4},
      {"shared holder keeps it", LOCK_SH, 0, -1, 4},
      {"exclusive holder keeps it", LOCK_EX, 0, -1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const std::string path = dir.File("download_stat.log");
    int other = open(path.c_str(), O_RDONLY | O_CREAT, 0644);
    int mine = open(path.c_str(), O_WRONLY);
    ASSERT_GE(other, 0);
    ASSERT_GE(mine, 0);
    if (c.hold != 0) {
      ASSERT_EQ(flock(other, c.hold), 0);
    }
    Holder holder{other, c.release_at};
    const LockWait wait{5, CountPause, &holder};
    errno = 0;
    EXPECT_EQ(FUNC_LockWithin(mine, &wait), c.result);
    EXPECT_EQ(holder.pauses, c.pauses);
    if (c.result == 0) {
      // Held: the other may not take it now.
      EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0);
    } else {
      EXPECT_EQ(errno, EWOULDBLOCK);
    }
    close(mine);
    close(other);
  }
}

// The product's own wait ends by itself.
TEST(FileLock, DefaultWaitEnds) {
  ScratchDir dir;
  const std::string path = dir.File("download_stat.log");
  int other = open(path.c_str(), O_RDONLY | O_CREAT, 0644);
  int mine = open(path.c_str(), O_WRONLY);
  ASSERT_EQ(flock(other, LOCK_SH), 0);
  EXPECT_EQ(FUNC_LockWithin(mine), -1);
  flock(other, LOCK_UN);
  EXPECT_EQ(FUNC_LockWithin(mine), 0);
  close(mine);
  close(other);
}

}  // namespace
