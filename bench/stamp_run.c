/* Runs a command with its standard output and error on a pipe and prints every line it
 * writes, prefixed with the time the line arrived in seconds since the command was
 * started (the monotonic clock of the machine it runs on), then "exit STATUS" (or
 * "signal N") with the time the command itself ended. The phase timings of
 * peer_install_bench.sh come from it. Lines from processes the command left behind are
 * still read for at most 2 s after it ended. With -t the command writes to a terminal
 * (a pseudo-terminal in raw mode) instead of a pipe, so that programs whose standard
 * output is buffered unless it is a terminal write each line when they print it.
 *
 *   stamp_run [-t] COMMAND [ARG...]
 * Exit status: the command's, 127 when it could not be started.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static struct timespec start;
static volatile sig_atomic_t ended;
static struct timespec end_time;

static double since_start(const struct timespec* t) {
  return (double)(t->tv_sec - start.tv_sec) + (t->tv_nsec - start.tv_nsec) / 1e9;
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return since_start(&t);
}

/* The end is taken when the kernel reports it, not when the reading loop notices it. */
static void on_child(int sig) {
  (void)sig;
  if (!ended) clock_gettime(CLOCK_MONOTONIC, &end_time);
  ended = 1;
}

static char line[65536];
static size_t used;

static void put_line(double t) {
  printf("%10.4f %.*s\n", t, (int)used, line);
  used = 0;
}

/* A pseudo-terminal: fds[0] the side read here, fds[1] the command's side, opened
 * before the command starts so that reads end only when its last holder closes it. */
static int open_terminal(int fds[2]) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const char* name = ptsname(master);
  int slave = name != NULL ? open(name, O_RDWR | O_NOCTTY) : -1;
  if (slave < 0) return -1;
  struct termios raw;
  if (tcgetattr(slave, &raw) == 0) {
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
  }
  fds[0] = master;
  fds[1] = slave;
  return 0;
}

int main(int argc, char** argv) {
  int terminal = argc > 1 && strcmp(argv[1], "-t") == 0;
  argv += terminal;
  argc -= terminal;
  if (argc < 2) {
    fprintf(stderr, "usage: stamp_run [-t] COMMAND [ARG...]\n");
    return 2;
  }
  int fds[2];
  if ((terminal ? open_terminal(fds) : pipe(fds)) != 0) return 127;
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_child;
  sa.sa_flags = SA_NOCLDSTOP; /* no SA_RESTART: poll returns at once */
  sigaction(SIGCHLD, &sa, NULL);
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    execvp(argv[1], argv + 1);
    fprintf(stderr, "stamp_run: %s: %s\n", argv[1], strerror(errno));
    _exit(127);
  }
  close(fds[1]);
  int status = 0;
  int reaped = 0;
  int open_pipe = 1;
  double reaped_at = 0;
  while (open_pipe) {
    if (ended && !reaped && waitpid(pid, &status, WNOHANG) == pid) {
      reaped = 1;
      reaped_at = now();
    }
    if (reaped && now() - reaped_at > 2.0) break;
    struct pollfd p = {fds[0], POLLIN, 0};
    int r = poll(&p, 1, reaped ? 100 : 1000);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) continue;
    char buf[8192];
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    double t = now();
    /* A terminal whose last holder closed it reports EIO: the end, as EOF for a pipe. */
    if (n <= 0) {
      open_pipe = 0;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (buf[i] == '\n') {
        put_line(t);
      } else if (used < sizeof line) {
        line[used++] = buf[i];
      }
    }
  }
  if (used > 0) put_line(now());
  if (!reaped) {
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!ended) clock_gettime(CLOCK_MONOTONIC, &end_time);
  }
  if (WIFSIGNALED(status)) {
    printf("%10.4f signal %d\n", since_start(&end_time), WTERMSIG(status));
    return 128 + WTERMSIG(status);
  }
  printf("%10.4f exit %d\n", since_start(&end_time), WEXITSTATUS(status));
  return WEXITSTATUS(status);
}
