#include "base/console.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

// Serialises console writes (one record is one write, as on the log) and the give-up.
pthread_mutex_t g_console_lock = PTHREAD_MUTEX_INITIALIZER;
std::atomic<int> g_console_gone{0};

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
  clearerr(stdout);
  g_console_gone = 1;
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

int FUNC_ConsoleWrite(const char* text, size_t length) {
  if (g_console_gone.load() != 0) return 0;
  int saved_errno = errno;
  int gave_up = 0;
  pthread_mutex_lock(&g_console_lock);
  if (g_console_gone.load() == 0) {
    fflush(stdout);  // what other code printed comes first
    size_t done = 0;
    while (done < length) {
      ssize_t n = write(STDOUT_FILENO, text + done, length - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EPIPE || errno == EIO)) {
        GiveUpConsole();
        gave_up = 1;
      }
      if (n <= 0) break;  // any other failure loses this text only
      done += static_cast<size_t>(n);
    }
  }
  pthread_mutex_unlock(&g_console_lock);
  errno = saved_errno;
  return gave_up;
}
