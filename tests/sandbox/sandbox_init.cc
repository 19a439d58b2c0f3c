// PID 1 of a sandbox: runs the test command, reaps every child, and records each
// SIGTERM (the tool's reboot request) as one line in $SANDBOX_REBOOT_LOG.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile sig_atomic_t g_terms = 0;
const char* g_record_path = nullptr;

void OnTerm(int) {
  g_terms = g_terms + 1;
  if (g_record_path != nullptr) {
    int fd = open(g_record_path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd >= 0) {
      static const char kLine[] = "SIGTERM\n";
      ssize_t ignored = write(fd, kLine, sizeof kLine - 1);
      (void)ignored;
      close(fd);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: sandbox_init COMMAND [ARGS...]\n");
    return 2;
  }
  g_record_path = getenv("SANDBOX_REBOOT_LOG");
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnTerm;
  sigaction(SIGTERM, &action, nullptr);

  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    signal(SIGTERM, SIG_DFL);
    execvp(argv[1], argv + 1);
    perror("exec");
    _exit(127);
  }
  int result = 2;
  for (;;) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      break;  // no children left
    }
    if (pid == child) {
      result = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      // Orphans left by the test are ended when PID 1 exits (the namespace goes away).
      break;
    }
  }
  return result;
}
