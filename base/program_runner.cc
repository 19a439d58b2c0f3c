#include "base/program_runner.h"

#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace {

constexpr size_t kCommandSize = 512;
constexpr int kArgSlots = 31;  // 30 words and the terminating null pointer
constexpr size_t kArgSize = 64;

}  // namespace

int FUNC_RunCmdLine(const char* command) {
  size_t length = strlen(command);
  if (length >= kCommandSize) {
    UPDATE_LOG("Invalid argument: cmd len %d\n", static_cast<int>(length));
    return -1;
  }
  auto* block = static_cast<char*>(malloc(kArgSlots * kArgSize));
  if (block == nullptr) return errno;
  char* argv[kArgSlots];
  for (int i = 0; i < kArgSlots; ++i) argv[i] = block + i * kArgSize;

  char work[kCommandSize];
  memcpy(work, command, length + 1);
  int count = 0;
  char* p = work;
  for (;;) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '\0') break;
    char* word = p;
    while (*p != '\0' && *p != ' ' && *p != '\t') ++p;
    size_t word_length = static_cast<size_t>(p - word);
    if (count == kArgSlots - 1 || word_length >= kArgSize) {
      UPDATE_LOG("Invalid argument: arg num %d arg len %d\n", count, static_cast<int>(word_length));
      free(block);
      return -1;
    }
    memcpy(argv[count], word, word_length);
    argv[count][word_length] = '\0';
    ++count;
  }
  // An empty command has no program to run.
  if (count == 0) {
    UPDATE_LOG("Invalid argument: arg num %d arg len %d\n", 0, 0);
    free(block);
    return -1;
  }
  char* slot = argv[count];
  argv[count] = nullptr;
  int result = FUNC_RunProgram(argv);
  argv[count] = slot;
  free(block);
  return result;
}

namespace {

// True when standard input is a terminal whose foreground is this process's group.
bool HoldsTerminal() { return isatty(STDIN_FILENO) == 1 && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

// Makes group the terminal's foreground. A caller outside the foreground would be
// stopped by SIGTTOU without the block. Async-signal-safe (the vfork child uses it).
void GiveTerminal(pid_t group) {
  sigset_t block;
  sigset_t saved;
  sigemptyset(&block);
  sigaddset(&block, SIGTTOU);
  pthread_sigmask(SIG_BLOCK, &block, &saved);
  tcsetpgrp(STDIN_FILENO, group);
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Starts argv[0] with vfork and execv, with own_group in a process group of its own
// (led by the child) that, with take_terminal, is made the terminal's foreground before
// the program runs. Returns the child's id, or the negative vfork result (logged).
pid_t StartChild(char* const argv[], bool own_group, bool take_terminal) {
  // The vfork child shares this process's memory while the worker's sibling threads keep
  // running, so it must not log (the logger locks, allocates and writes stdio buffers):
  // it leaves the error number here and the parent logs once the child is gone.
  volatile int exec_error = 0;
  pid_t child = vfork();
  if (child < 0) {
    UPDATE_LOG("Failed to vfork %s\n", strerror(errno));
    return child;
  }
  if (child == 0) {
    if (own_group) setpgid(0, 0);
    if (own_group && take_terminal) GiveTerminal(getpid());
    execv(argv[0], argv);
    exec_error = errno;
    _exit(1);
  }
  // The parent makes the group as well, so that it exists whichever of the two runs
  // first; once the child has run execv this fails harmlessly (the child made it).
  if (own_group) setpgid(child, child);
  if (exec_error != 0) UPDATE_LOG("Failed to exe cmd %s\n", strerror(exec_error));
  return child;
}

// The result of a child's final status.
int EndResult(pid_t child, int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  UPDATE_LOG("%d killed by signal %d\n", static_cast<int>(child), WTERMSIG(status));
  return -1;
}

}  // namespace

int FUNC_RunProgram(char* const argv[]) {
  pid_t child = StartChild(argv, false, false);
  if (child < 0) return child;

  for (;;) {
    int status = 0;
    pid_t waited = waitpid(child, &status, WUNTRACED | WCONTINUED);
    // A signal that interrupts the wait must not abandon a child that still runs.
    if (waited < 0 && errno == EINTR) continue;
    if (waited != child) {
      UPDATE_LOG("Failed to waitpid %s\n", strerror(errno));
      return -1;
    }
    if (WIFEXITED(status) || WIFSIGNALED(status)) return EndResult(child, status);
    if (WIFSTOPPED(status)) {
      UPDATE_LOG("%d stopped by signal %d\n", static_cast<int>(child), WSTOPSIG(status));
    } else if (WIFCONTINUED(status)) {
      UPDATE_LOG("%d continued by signal\n", static_cast<int>(child));
    }
  }
}

int FUNC_RunProgramWatched(char* const argv[], const ChildWatch& watch) {
  // A program in a group of its own may read the terminal (a confirmation prompt) only
  // as its foreground; it gets the terminal when this process has it.
  const bool terminal = HoldsTerminal();
  pid_t child = StartChild(argv, true, terminal);
  if (child < 0) return child;
  watch.Started(child, watch.Context);

  // The end is seen without reaping the child, so that the watcher forgets its id
  // before the id can be given to another process.
  siginfo_t info;
  int seen;
  do {
    info.si_pid = 0;
    seen = waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT);
  } while (seen < 0 && errno == EINTR);
  const int wait_error = errno;
  watch.Ended(child, watch.Context);

  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(child, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (terminal && tcgetpgrp(STDIN_FILENO) == child) GiveTerminal(getpgrp());
  if (seen < 0 || waited != child) {
    UPDATE_LOG("Failed to waitpid %s\n", strerror(seen < 0 ? wait_error : errno));
    return -1;
  }
  // The interrupt key reached only the program's group: this process ends by it too, as
  // it did when both were in one group.
  if (terminal && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) raise(SIGINT);
  return EndResult(child, status);
}
