#include "base/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

bool IsDevNull(int fd) {
  struct stat got;
  struct stat null;
  return fstat(fd, &got) == 0 && stat("/dev/null", &null) == 0 && S_ISCHR(got.st_mode) &&
         got.st_rdev == null.st_rdev;
}

// Runs body in a child process, whose descriptors and signals it may change freely, and
// returns the child's exit status: 0 when every check of body held, else the number of
// the first that failed.
template <typename Body>
int InChild(Body body) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Console, ClosedStandardDescriptorsGetDevNull) {
  const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 2}, {1, 2}, {0, 1, 2}, {}};
  for (const std::vector<int>& closed : cases) {
    std::string name;
    for (int fd : closed) name += std::to_string(fd) + " ";
    EXPECT_EQ(InChild([&] {
                // The descriptors left open keep what they were.
                int keep = open(".", O_RDONLY | O_DIRECTORY);
                for (int fd = 0; fd <= 2; ++fd) dup2(keep, fd);
                for (int fd : closed) close(fd);
                if (FUNC_KeepStandardDescriptors() != 0) return 1;
                for (int fd = 0; fd <= 2; ++fd) {
                  bool was_closed = false;
                  for (int c : closed) was_closed = was_closed || c == fd;
                  struct stat a;
                  struct stat b;
                  if (was_closed && !IsDevNull(fd)) return 10 + fd;
                  if (!was_closed && (fstat(fd, &a) != 0 || fstat(keep, &b) != 0 || a.st_ino != b.st_ino)) return 20 + fd;
                }
                // The next file opened is no standard descriptor.
                int next = open("/dev/null", O_RDONLY);
                return next > 2 ? 0 : 30;
              }),
              0)
        << "closed: " << name;
  }
}

// Standard output leads to a pipe whose reader is gone, or to a terminal that hung up;
// standard error leads to the same place or to another file.
TEST(Console, AConsoleThatFailsIsGivenUp) {
  struct Case {
    const char* name;
    bool terminal;
    bool stderr_along;
  };
  const Case cases[] = {
      {"closed pipe, stderr the same pipe", false, true},
      {"closed pipe, stderr elsewhere", false, false},
      {"hung-up terminal, stderr the same terminal", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InChild([&] {
                FUNC_IgnoreConsoleSignals();
                int console = -1;
                if (c.terminal) {
                  int master = -1;
                  if (openpty(&master, &console, nullptr, nullptr, nullptr) != 0) return 1;
                  close(master);
                } else {
                  int fds[2];
                  if (pipe(fds) != 0) return 1;
                  close(fds[0]);
                  console = fds[1];
                }
                int other = open(".", O_RDONLY | O_DIRECTORY);
                dup2(console, STDOUT_FILENO);
                dup2(c.stderr_along ? console : other, STDERR_FILENO);
                if (FUNC_ConsoleWrite("lost\n", 5) != 1) return 2;
                if (!IsDevNull(STDOUT_FILENO)) return 3;
                if (IsDevNull(STDERR_FILENO) != c.stderr_along) return 4;
                // Later text goes nowhere, quietly, and stdio keeps working.
                if (FUNC_ConsoleWrite("more\n", 5) != 0) return 5;
                if (printf("stdio\n") < 0 || fflush(stdout) != 0) return 6;
                return 0;
              }),
              0)
        << c.name;
  }
}

TEST(Console, AWorkingConsoleGetsTheTextAfterWhatStdioHeld) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  EXPECT_EQ(InChild([&] {
              close(fds[0]);
              dup2(fds[1], STDOUT_FILENO);
              setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
              printf("held ");
              return FUNC_ConsoleWrite("text\n", 5) == 0 ? 0 : 1;
            }),
            0);
  close(fds[1]);
  char got[64] = {};
  ssize_t n = read(fds[0], got, sizeof got - 1);
  close(fds[0]);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "held text\n");
}

// Fills the pipe whose write end is fd, through a non-blocking description of its own
// (the test's descriptor keeps blocking, as a console does). Returns false when it could
// not.
bool FillPipe(int fd) {
  int own = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK);
  if (own < 0) return false;
  char block[512] = {};
  ssize_t n = 0;
  for (int i = 0; i < 4096 && n >= 0; ++i) n = write(own, block, sizeof block);
  const bool full = n < 0 && errno == EAGAIN;
  close(own);
  return full;
}

// Reads what the pipe holds without waiting.
std::string Drain(int fd) {
  std::string got;
  char block[4096];
  struct pollfd p = {fd, POLLIN, 0};
  for (int i = 0; i < 1024 && poll(&p, 1, 0) == 1; ++i) {
    ssize_t n = read(fd, block, sizeof block);
    if (n <= 0) break;
    got.append(block, static_cast<size_t>(n));
  }
  return got;
}

// Standard output is a pipe that is full and that nobody reads: text through the console
// writer or through printf on the routed stream returns (a watchdog alarm ends the
// child otherwise), is dropped, is reported once, and reaches the pipe again once it is
// read. The description descriptor 1 shares with others never becomes non-blocking.
TEST(Console, AConsoleThatTakesNoTextNeverHoldsAWrite) {
  struct Case {
    const char* name;
    bool via_printf;
  };
  const Case cases[] = {{"console write", false}, {"printf on the routed stream", true}};
  for (const Case& c : cases) {
    EXPECT_EQ(InChild([&] {
                alarm(30);
                int fds[2];
                if (pipe(fds) != 0 || fcntl(fds[1], F_SETPIPE_SZ, 4096) < 0) return 1;
                dup2(fds[1], STDOUT_FILENO);
                if (FUNC_RouteStdoutToConsole() != 0) return 2;
                if (!FillPipe(STDOUT_FILENO)) return 3;
                int first = 0;
                if (c.via_printf) {
                  if (printf("held\n") < 0 || fflush(stdout) != 0) return 4;
                  first = FUNC_ConsoleWrite("next\n", 5);
                } else {
                  first = FUNC_ConsoleWrite("held\n", 5);
                }
                if (first != 2) return 5;  // the drop reported, once
                if (FUNC_ConsoleWrite("more\n", 5) != 0) return 6;
                if ((fcntl(STDOUT_FILENO, F_GETFL) & O_NONBLOCK) != 0) return 7;
                if (Drain(fds[0]).find_first_not_of('\0') != std::string::npos) return 8;
                if (FUNC_ConsoleWrite("again\n", 6) != 0) return 9;
                if (printf("printed\n") < 0 || fflush(stdout) != 0) return 10;
                return Drain(fds[0]) == "again\nprinted\n" ? 0 : 11;
              }),
              0)
        << c.name;
  }
}

}  // namespace
