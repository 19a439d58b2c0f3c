/* What starting a process costs on the machine it runs on: the wall time (monotonic
 * clock) and the CPU time (user + system of the waited-for children) per start, as the
 * mean of N starts one after the other. Standard output and error of the children go to
 * /dev/null.
 *
 *   spawn_wall N fork PROGRAM [ARG...]   fork, execv, waitpid
 *   spawn_wall N spawn PROGRAM [ARG...]  posix_spawn (glibc: vfork-like clone), waitpid
 *   spawn_wall N system COMMAND          system(COMMAND): a shell runs the command
 *   spawn_wall N jffs2                   one pass of system("killall -9 jffs2_gcd_mtdI")
 *                                        for every "mtd" line of /proc/mtd, as the update
 *                                        tool stops the JFFS2 collectors (N passes)
 * Prints one line: "<mean wall us> <mean cpu us> <starts per pass>".
 */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

static double wall_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

static double cpu_us(void) {
  struct rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
}

static int count_mtd(void) {
  FILE* f = fopen("/proc/mtd", "r");
  if (f == NULL) return 0;
  char line[512];
  int n = 0;
  while (fgets(line, sizeof line, f) != NULL) {
    if (strncmp(line, "mtd", 3) == 0) ++n;
  }
  fclose(f);
  return n;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: spawn_wall N fork|spawn PROGRAM [ARG...] | N system COMMAND | N jffs2\n");
    return 2;
  }
  int n = atoi(argv[1]);
  const char* mode = argv[2];
  /* The children's output goes to /dev/null: descriptors 1 and 2 of this process. */
  int null = open("/dev/null", O_WRONLY);
  if (null < 0) return 1;
  int saved_out = dup(1);
  dup2(null, 1);
  dup2(null, 2);
  int per_pass = 1;
  if (strcmp(mode, "jffs2") == 0) per_pass = count_mtd();
  double w0 = wall_us();
  double c0 = cpu_us();
  for (int i = 0; i < n; ++i) {
    if (strcmp(mode, "fork") == 0) {
      pid_t pid = fork();
      if (pid == 0) {
        execv(argv[3], argv + 3);
        _exit(127);
      }
      int status;
      waitpid(pid, &status, 0);
    } else if (strcmp(mode, "spawn") == 0) {
      pid_t pid;
      if (posix_spawn(&pid, argv[3], NULL, NULL, argv + 3, environ) == 0) {
        int status;
        waitpid(pid, &status, 0);
      }
    } else if (strcmp(mode, "system") == 0) {
      if (system(argv[3]) == -1) return 1;
    } else if (strcmp(mode, "jffs2") == 0) {
      for (int m = 0; m < per_pass; ++m) {
        char command[64];
        snprintf(command, sizeof command, "killall -9 jffs2_gcd_mtd%d", m);
        if (system(command) == -1) return 1;
      }
    } else {
      return 2;
    }
  }
  double w = (wall_us() - w0) / n;
  double c = (cpu_us() - c0) / n;
  dprintf(saved_out, "%.0f %.0f %d\n", w, c, per_pass);
  return 0;
}
