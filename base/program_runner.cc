#include "base/program_runner.h"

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

int FUNC_RunProgram(char* const argv[]) {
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
    execv(argv[0], argv);
    exec_error = errno;
    _exit(1);
  }
  if (exec_error != 0) UPDATE_LOG("Failed to exe cmd %s\n", strerror(exec_error));

  for (;;) {
    int status = 0;
    pid_t waited = waitpid(child, &status, WUNTRACED | WCONTINUED);
    // A signal that interrupts the wait must not abandon a child that still runs.
    if (waited < 0 && errno == EINTR) continue;
    if (waited != child) {
      UPDATE_LOG("Failed to waitpid %s\n", strerror(errno));
      return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) {
      UPDATE_LOG("%d killed by signal %d\n", static_cast<int>(child), WTERMSIG(status));
      return -1;
    }
    if (WIFSTOPPED(status)) {
      UPDATE_LOG("%d stopped by signal %d\n", static_cast<int>(child), WSTOPSIG(status));
    } else if (WIFCONTINUED(status)) {
      UPDATE_LOG("%d continued by signal\n", static_cast<int>(child));
    }
  }
}
