/* Stands in front of a device writer (/usr/sbin/nandwrite, /usr/sbin/ubiupdatevol) in
 * the phase runs of peer_install_bench.sh, so that the end of a write shows on the
 * console between the writer's command line and the read-back's line: runs ARGV0.real
 * with the same arguments, waits for it, prints "[bench] writer ended: NAME, status N"
 * on standard output (the update tool's console, which its writers inherit) and exits
 * with the writer's status. Costs one more process start per write.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  (void)argc;
  char real[4096];
  if (snprintf(real, sizeof real, "%s.real", argv[0]) >= (int)sizeof real) return 126;
  pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    argv[0] = real;
    execv(real, argv);
    fprintf(stderr, "writer_mark: %s: %s\n", real, strerror(errno));
    _exit(127);
  }
  int status;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 126;
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const char* name = strrchr(argv[0], '/');
  printf("[bench] writer ended: %s, status %d\n", name != NULL ? name + 1 : argv[0], code);
  fflush(stdout);
  return code;
}
