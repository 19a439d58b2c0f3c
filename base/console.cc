#include "base/console.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "base/progress_line.h"

namespace {

// Longest wait for a console to take one piece of text; past it, text is dropped until
// the console takes text again. A serial console at 115200 baud empties its whole
// buffer in well under this.
constexpr int kConsoleWaitMs = 1000;

// Serialises console writes (one record is one write, as on the log) and the give-up.
pthread_mutex_t g_console_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> g_console_gone{0};
// Guarded by g_console_lock. The console's own non-blocking open file description:
// -2 before the first write, -1 where descriptor 1 is written itself (a file or
// /dev/null, which never hold a write, or a console that could not be reopened); and
// the file descriptor 1 led to when it was chosen.
int g_console_fd = -2;
dev_t g_console_dev = 0;
ino_t g_console_ino = 0;
// Text is dropped until the console takes text again; the start of each such spell is
// reported once by FUNC_ConsoleWrite.
bool g_dropping = false;
bool g_drop_unreported = false;

bool SameFile(int a, int b) {
  struct stat sa;
  struct stat sb;
  return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Called with g_console_lock held. Standard error goes along when it is the same pipe
// or terminal; the commands started later then inherit /dev/null instead of a console
// that fails every write.
void GiveUpConsole() {
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    if (SameFile(STDOUT_FILENO, STDERR_FILENO)) dup2(null, STDERR_FILENO);
    dup2(null, STDOUT_FILENO);
    close(null);
  }
  if (g_console_fd >= 0) close(g_console_fd);
  g_console_fd = -1;
  g_console_gone = 1;
}

// Called with g_console_lock held. A terminal or a pipe is reopened as a description of
// our own: O_NONBLOCK on descriptor 1 itself would change the description the parent
// shell and every command we start share with us.
int ConsoleFd() {
  struct stat st;
  if (fstat(STDOUT_FILENO, &st) != 0) return -1;
  // Chosen again when descriptor 1 was given another file (a test capturing it).
  if (g_console_fd != -2 && st.st_dev == g_console_dev && st.st_ino == g_console_ino) return g_console_fd;
  if (g_console_fd >= 0) close(g_console_fd);
  g_console_fd = -1;
  g_dropping = false;
  g_console_dev = st.st_dev;
  g_console_ino = st.st_ino;
  if (!S_ISFIFO(st.st_mode) && isatty(STDOUT_FILENO) == 0) return -1;
  // Fails (ENXIO, EIO) for a pipe without reader or a hung-up terminal: descriptor 1 is
  // then written, and its failure gives the console up.
  g_console_fd = open("/proc/self/fd/1", O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  return g_console_fd;
}

long long NowMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// 1 when fd takes text within wait_ms.
bool Writable(int fd, int wait_ms) {
  struct pollfd p = {fd, POLLOUT, 0};
  int ready;
  do {
    ready = poll(&p, 1, wait_ms);
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Called with g_console_lock held: writes text, waiting for the console kConsoleWaitMs
// at most. Returns 1 when the console was given up, else 0.
int WriteLocked(const char* text, size_t length) {
  if (g_console_gone.load() != 0) return 0;
  const int fd = ConsoleFd();
  const int target = fd >= 0 ? fd : STDOUT_FILENO;
  if (fd >= 0 && g_dropping) {
    if (!Writable(fd, 0)) return 0;
    g_dropping = false;
  }
  const long long deadline = NowMs() + kConsoleWaitMs;
  size_t done = 0;
  while (done < length) {
    ssize_t n = write(target, text + done, length - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && fd >= 0) {
      const long long left = deadline - NowMs();
      if (left > 0 && Writable(fd, static_cast<int>(left))) continue;
      g_dropping = true;
      g_drop_unreported = true;
      return 0;
    }
    if (n < 0 && (errno == EPIPE || errno == EIO)) {
      GiveUpConsole();
      return 1;
    }
    return 0;  // any other failure loses this text only
  }
  return 0;
}

// The standard output stream's writer: every printf reaches the console the same way.
// Text that is dropped or lost counts as written, so that the stream stays usable.
ssize_t StreamWrite(void*, const char* text, size_t length) {
  const int saved_errno = errno;
  pthread_mutex_lock(&g_console_lock);
  // A progress line on the terminal is erased first, and none is drawn into the text.
  const bool held = FUNC_ProgressHoldForConsole();
  WriteLocked(text, length);
  FUNC_ProgressReleaseAfterConsole(held, text, length);
  pthread_mutex_unlock(&g_console_lock);
  errno = saved_errno;
  return static_cast<ssize_t>(length);
}

}  // namespace

int FUNC_KeepStandardDescriptors() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open takes the lowest free number, which is fd. A directory opened read-only takes
    // the place where /dev/null is missing: reads and writes on it fail.
    int got = open("/dev/null", O_RDWR);
    if (got < 0) got = open("/", O_RDONLY | O_DIRECTORY);
    if (got != fd) {
      if (got >= 0) close(got);
      return -1;
    }
  }
  return 0;
}

void FUNC_IgnoreConsoleSignals() {
  signal(SIGHUP, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
}

int FUNC_RouteStdoutToConsole() {
  cookie_io_functions_t io = {nullptr, StreamWrite, nullptr, nullptr};
  FILE* stream = fopencookie(nullptr, "w", io);
  if (stream == nullptr) return -1;
  // The buffering standard output had: by line on a terminal, else by block.
  setvbuf(stream, nullptr, isatty(STDOUT_FILENO) != 0 ? _IOLBF : _IOFBF, BUFSIZ);
  fflush(stdout);
  stdout = stream;
  return 0;
}

int FUNC_ConsoleWrite(const char* text, size_t length) {
  if (g_console_gone.load() != 0) return 0;
  const int saved_errno = errno;
  // What other code printed comes first. Before the console lock: the stream's writer
  // takes it under the stream's own lock.
  fflush(stdout);
  pthread_mutex_lock(&g_console_lock);
  const bool held = FUNC_ProgressHoldForConsole();
  int result = WriteLocked(text, length);
  FUNC_ProgressReleaseAfterConsole(held, text, length);
  if (result == 0 && g_drop_unreported) {
    g_drop_unreported = false;
    result = 2;
  }
  pthread_mutex_unlock(&g_console_lock);
  errno = saved_errno;
  return result;
}
