/* Runs a command and prints the bytes its process read (rchar of /proc/PID/io), taken
 * once it has ended but before it is reaped, so that every thread it ran is counted.
 *   rchar_of COMMAND [ARGS...]     (the command's output goes to /dev/null)
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: rchar_of COMMAND [ARGS...]\n");
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 2;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      dup2(null, 2);
    }
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  siginfo_t info;
  if (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0) return 2;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/io", (int)pid);
  FILE* io = fopen(path, "r");
  char line[128];
  long long rchar = -1;
  while (io != NULL && fgets(line, sizeof line, io) != NULL) {
    if (strncmp(line, "rchar: ", 7) == 0) rchar = atoll(line + 7);
  }
  if (io != NULL) fclose(io);
  int status = 0;
  waitpid(pid, &status, 0);
  printf("%lld %d\n", rchar, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return rchar < 0 ? 1 : 0;
}
