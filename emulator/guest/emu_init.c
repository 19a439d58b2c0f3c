/* PID 1 of the emulated recorder.
 *
 * Runs /emu/rc.sh (the boot script that sets up the flash, starts the services and runs
 * the scenarios), reaps every orphan, and records each SIGTERM, which the update tool
 * sends to PID 1 as its reboot request, as one line "SIGTERM" in
 * /emu/state/reboots.log. It does not reboot on the request: a scenario batch goes on
 * and a test reads the record. When the boot script ends the guest powers off, which
 * ends QEMU. */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static const char kRebootLog[] = "/emu/state/reboots.log";

static void on_term(int sig) {
  (void)sig;
  int fd = open(kRebootLog, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    static const char line[] = "SIGTERM\n";
    ssize_t ignored = write(fd, line, sizeof line - 1);
    (void)ignored;
    close(fd);
  }
}

int main(void) {
  mkdir("/emu/state", 0755);
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_term;
  sigaction(SIGTERM, &sa, NULL);
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);

  pid_t rc = fork();
  if (rc == 0) {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, NULL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    setsid();
    char *argv[] = {"/bin/sh", "/emu/rc.sh", NULL};
    char *envp[] = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "HOME=/root", "TERM=vt100", NULL};
    execve(argv[0], argv, envp);
    _exit(127);
  }
  for (;;) {
    int status;
    pid_t pid = waitpid(-1, &status, 0);
    if (pid < 0) {
      if (errno == EINTR) continue;
      if (errno == ECHILD && rc <= 0) break;
      if (errno == ECHILD) break;
    }
    if (pid == rc) rc = 0;
    if (rc == 0) {
      /* Boot script done: reap what is left without blocking, then power off. */
      while (waitpid(-1, &status, WNOHANG) > 0) {
      }
      break;
    }
  }
  sync();
  reboot(RB_POWER_OFF);
  for (;;) pause();
}
