#include "base/progress_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "flash/read_back.h"
#include "package/package_crc.h"
#include "tests/scratch_dir.h"

namespace {

// A terminal without output processing (a "\n" stays a "\n"). What a step wrote is read
// up to a mark the test writes after it, so that "nothing" needs no waiting.
struct Terminal {
  int master = -1;
  int slave = -1;
  Terminal() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return;
    termios raw;
    tcgetattr(slave, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  ~Terminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  bool ok() const { return master >= 0; }
  std::string Written() { return Drain(master, slave); }

  // Marks the end of what was written to writer and returns what reader got before the
  // mark (at most 5 s of waiting for it).
  static std::string Drain(int reader, int writer) {
    if (write(writer, "\x01", 1) != 1) return "<mark not written>";
    std::string got;
    for (int waits = 0; waits < 500; ++waits) {
      pollfd p = {reader, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char chunk[4096];
      ssize_t n = read(reader, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
      size_t mark = got.find('\x01');
      if (mark != std::string::npos) return got.substr(0, mark);
    }
    return got + "<no mark>";
  }
};

struct FakeClock {
  int64_t Now = 1000;
  static int64_t Read(void* context) { return static_cast<FakeClock*>(context)->Now; }
  ProgressClock Seam() { return {this, Read}; }
};

// Runs body in a child process whose standard output is fd, and returns its exit status.
template <typename Body>
int InChild(int fd, Body body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fd, STDOUT_FILENO);
    FUNC_RouteStdoutToConsole();
    int result = body();
    fflush(stdout);
    _exit(result);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
// A child's result when this process asked about its standard output before the fork
// (all the unit tests in one process): the process line stays as decided then.
constexpr int kDecidedBefore = 77;

TEST(ProgressLine, NothingReachesAPipeOrAFile) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ScratchDir dir;
  const std::string path = dir.path() + "/out";
  int file = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  FakeClock clock;
  for (int fd : {fds[1], file}) {
    ProgressLine line(fd, clock.Seam());
    EXPECT_FALSE(line.Drawing());
    EXPECT_FALSE(line.Due());
    EXPECT_FALSE(line.Update("a"));
    EXPECT_FALSE(line.Show("b"));
    line.Clear();
    line.Keep();
    const bool held = line.HoldForConsole();
    EXPECT_FALSE(held);
    line.ReleaseAfterConsole(held, "text", 4);
  }
  EXPECT_EQ(Terminal::Drain(fds[0], fds[1]), "");
  EXPECT_EQ(lseek(file, 0, SEEK_END), 0);
  close(file);
  close(fds[0]);
  close(fds[1]);
}

// One step after the other on one line: the time, the call, the bytes it writes.
TEST(ProgressLine, DrawsOnlyChangedTextAndAtMostTenTimesASecond) {
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  FakeClock clock;
  ProgressLine line(terminal.slave, clock.Seam());
  ASSERT_TRUE(line.Drawing());
  enum Op { UPDATE, SHOW, CLEAR, KEEP };
  struct Step {
    int64_t at;
    Op op;
    const char* text;
    const char* written;
  };
  const Step steps[] = {
      {1000, UPDATE, "a 1%", "\ra 1%\033[K"},   // the first draw is never held back
      {1050, UPDATE, "a 2%", ""},               // 50 ms later: too soon
      {1099, UPDATE, "a 3%", ""},
      {1100, UPDATE, "a 3%", "\ra 3%\033[K"},   // 100 ms after the last draw
      {1500, UPDATE, "a 3%", ""},               // the same text is not drawn again
      {1501, SHOW, "a 100%", "\ra 100%\033[K"},  // a step's end, whatever the pace
      {1502, SHOW, "a 100%", ""},
      {1503, CLEAR, nullptr, "\r\033[K"},
      {1504, CLEAR, nullptr, ""},               // nothing shown, nothing to erase
      {1505, UPDATE, "a 100%", ""},             // erased, but too soon after the last draw
      {1601, UPDATE, "a 100%", "\ra 100%\033[K"},  // erased text is drawn again
      {1602, KEEP, nullptr, "\n"},              // left on its line
      {1603, KEEP, nullptr, ""},
      {1603, CLEAR, nullptr, ""},               // a kept line is no longer the line's
      {1800, UPDATE, "b", "\rb\033[K"},
  };
  for (const Step& s : steps) {
    clock.Now = s.at;
    switch (s.op) {
      case UPDATE: line.Update(s.text); break;
      case SHOW: line.Show(s.text); break;
      case CLEAR: line.Clear(); break;
      case KEEP: line.Keep(); break;
    }
    EXPECT_EQ(terminal.Written(), s.written) << "at " << s.at << " " << (s.text != nullptr ? s.text : "");
  }
}

TEST(ProgressLine, DueFollowsThePace) {
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  FakeClock clock;
  ProgressLine line(terminal.slave, clock.Seam());
  EXPECT_TRUE(line.Due());
  line.Update("x");
  clock.Now += ProgressLine::kPaceMs - 1;
  EXPECT_FALSE(line.Due());
  clock.Now += 1;
  EXPECT_TRUE(line.Due());
  terminal.Written();
}

// Console text around the line: the line is erased before it; text that leaves its line
// open makes the next draw start a line of its own, so that the text is not drawn over.
TEST(ProgressLine, ConsoleTextIsNeverDrawnOver) {
  struct Case {
    const char* name;
    bool drawn_before;
    const char* console;
    const char* hold_writes;  // before the console text
    const char* next_draw;
  };
  const Case cases[] = {
      {"line shown, whole line", true, "done.\n", "\r\033[K", "\rnext\033[K"},
      {"line shown, open line", true, "Begin to start watch!", "\r\033[K", "\n\rnext\033[K"},
      {"no line, whole line", false, "done.\n", "", "\rnext\033[K"},
      {"no line, open line", false, "Update is running, please wait.", "", "\n\rnext\033[K"},
      {"empty text keeps the state", false, "", "", "\rnext\033[K"},
  };
  for (const Case& c : cases) {
    Terminal terminal;
    ASSERT_TRUE(terminal.ok());
    FakeClock clock;
    ProgressLine line(terminal.slave, clock.Seam());
    if (c.drawn_before) line.Show("before");
    terminal.Written();
    const bool held = line.HoldForConsole();
    EXPECT_TRUE(held) << c.name;
    EXPECT_EQ(terminal.Written(), c.hold_writes) << c.name;
    // No draw gets into the console text while it is held.
    clock.Now += 1000;
    EXPECT_FALSE(line.Update("inside")) << c.name;
    line.ReleaseAfterConsole(held, c.console, strlen(c.console));
    EXPECT_EQ(terminal.Written(), "") << c.name;
    line.Show("next");
    EXPECT_EQ(terminal.Written(), c.next_draw) << c.name;
    // The line's own draws never leave a line open.
    line.Show("again");
    EXPECT_EQ(terminal.Written(), "\ragain\033[K") << c.name;
  }
}

TEST(ProgressLine, TextIsCutToTheTerminalsWidth) {
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  winsize size = {};
  size.ws_col = 12;
  ASSERT_EQ(ioctl(terminal.slave, TIOCSWINSZ, &size), 0);
  FakeClock clock;
  ProgressLine line(terminal.slave, clock.Seam());
  line.Show("reading back /dev/mtd4: 42%");
  EXPECT_EQ(terminal.Written(), "\rreading bac\033[K");
  // The same cut text is the same text.
  line.Show("reading back /dev/mtd5: 43%");
  EXPECT_EQ(terminal.Written(), "");
}

TEST(ProgressLine, AGoneTerminalEndsDrawing) {
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  FakeClock clock;
  ProgressLine line(terminal.slave, clock.Seam());
  ASSERT_TRUE(line.Drawing());
  close(terminal.master);
  terminal.master = -1;
  EXPECT_FALSE(line.Show("lost"));
  EXPECT_FALSE(line.Drawing());
  EXPECT_FALSE(line.HoldForConsole());
}

// The process's own line, in a child whose standard output is a terminal: console text
// through the log's console writer and through printf erases it first.
TEST(ProgressLine, TheProcessLineMakesWayForConsoleText) {
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  const int status = InChild(terminal.slave, [] {
    if (!FUNC_ProgressOn()) return kDecidedBefore;
    FUNC_ProgressUpdate("step %d%%", 5);
    FUNC_ConsoleWrite("record\n", 7);
    FUNC_ProgressShow("step %d%%", 100);
    printf("open line");
    fflush(stdout);
    FUNC_ProgressShow("other");
    FUNC_ProgressClear();
    return 0;
  });
  if (status == kDecidedBefore) GTEST_SKIP() << "this process decided about its standard output before";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(terminal.Written(),
            "\rstep 5%\033[K\r\033[Krecord\n\rstep 100%\033[K\r\033[Kopen line\n\rother\033[K\r\033[K");
}

TEST(ProgressLine, TheProcessLineStaysOffAPipe) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int status = InChild(fds[1], [] {
    if (FUNC_ProgressOn()) return 1;
    FUNC_ProgressUpdate("step %d%%", 5);
    FUNC_ProgressShow("end");
    FUNC_ConsoleWrite("record\n", 7);
    FUNC_ProgressKeep();
    printf("open line");
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(Terminal::Drain(fds[0], fds[1]), "record\nopen line");
  close(fds[0]);
  close(fds[1]);
}

// The read-back draws its share on the process line; its record then takes the line.
TEST(ProgressLine, TheReadBackDrawsItsShare) {
  Terminal terminal;
  ASSERT_TRUE(terminal.ok());
  ScratchDir dir;
  const std::string path = dir.path() + "/partition";
  std::vector<uint8_t> bytes(3000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7);
  FILE* out = fopen(path.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
  fclose(out);
  RegionDigest digest = {};
  digest.Length = static_cast<int64_t>(bytes.size());
  digest.Complete = 1;
  digest.Crc = UPDATE_PackageCrcStep(bytes.data(), bytes.size(), PACKAGE_CRC_INIT);
  const int status = InChild(terminal.slave, [&] {
    if (!FUNC_ProgressOn()) return kDecidedBefore;
    return FLASH_VerifyRegion(path.c_str(), digest) == 0 ? 0 : 1;
  });
  if (status == kDecidedBefore) GTEST_SKIP() << "this process decided about its standard output before";
  EXPECT_EQ(status, 0);
  EXPECT_EQ(terminal.Written(),
            "\rreading back " + path + ": 100%\033[K\r\033[Kread back " + path + ": 3000 bytes, equal.\n");
}

}  // namespace
