#include "base/shell.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/log.h"
#include "base/text.h"
#include "base/unique_fd.h"

namespace {
std::atomic<int> g_services_stopped{0};

const char* const kServices[] = {"daemon", "core", "boardagent"};

// Whether the process whose /proc folder entry is name (under proc) runs one of names:
// its command name (from "stat": "PID (NAME) STATE ...") matches and it is no zombie
// (a zombie holds nothing any more).
bool RunsOneOf(int proc, const char* name, const char* const* names, size_t count) {
  char path[64];
  if (snprintf(path, sizeof path, "%s/stat", name) >= static_cast<int>(sizeof path)) return false;
  UniqueFd fd(openat(proc, path, O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) return false;
  char stat[128];
  const ssize_t n = read(fd.get(), stat, sizeof stat - 1);
  if (n <= 0) return false;
  stat[n] = '\0';
  const char* open = strchr(stat, '(');
  const char* close = strrchr(stat, ')');
  if (open == nullptr || close == nullptr || close < open || close[1] != ' ' || close[2] == 'Z') return false;
  const size_t len = static_cast<size_t>(close - open - 1);
  for (size_t i = 0; i < count; ++i) {
    if (strlen(names[i]) == len && memcmp(names[i], open + 1, len) == 0) return true;
  }
  return false;
}

}  // namespace

int FUNC_AnyProcessRuns(const char* proc_root, const char* const* names, size_t count) {
  DIR* dir = opendir(proc_root);
  if (dir == nullptr) return 0;
  int found = 0;
  while (found == 0) {
    const struct dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    if (RunsOneOf(dirfd(dir), entry->d_name, names, count)) found = 1;
  }
  closedir(dir);
  return found;
}

int FUNC_WaitProcessesGone(const char* proc_root, const char* const* names, size_t count, unsigned ms) {
  struct timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    if (FUNC_AnyProcessRuns(proc_root, names, count) == 0) return 0;
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long long spent = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
    if (spent >= static_cast<long long>(ms)) return -1;
    struct timespec pause = {0, 10 * 1000000L};
    nanosleep(&pause, nullptr);
  }
}

int FUNC_RunShell(const char* command) {
  int status = system(command);
  if (status == -1) return -1;
  if (WIFSIGNALED(status)) return -1;
  if (!WIFEXITED(status)) return -1;
  int code = WEXITSTATUS(status);
  // 127 from system() can also mean the shell could not be executed; the command
  // itself reports it the same way, so it is returned as the exit code.
  return code;
}

namespace {

// One log record of a line of error output (without its line end), escaped.
void LogErrorLine(const char* line, size_t length) {
  UPDATE_LOG_ONLY("%s\n", FUNC_PrintableBytes(line, length).Text);
}

// Logs what arrives at fd, line by line, until its end; a line longer than the buffer is
// logged in parts.
void LogErrorLines(int fd) {
  char line[512];
  size_t used = 0;
  char chunk[512];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    for (ssize_t i = 0; i < got; ++i) {
      if (chunk[i] == '\n') {
        LogErrorLine(line, used);
        used = 0;
        continue;
      }
      if (used == sizeof line) {
        LogErrorLine(line, used);
        used = 0;
      }
      line[used++] = chunk[i];
    }
  }
  if (used > 0) LogErrorLine(line, used);
}

}  // namespace

int FUNC_RunShellErrorsLogged(const char* command) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  UniqueFd read_end(fds[0]);
  UniqueFd write_end(fds[1]);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  // The copy on descriptor 2 is no longer close-on-exec; both pipe ends are.
  const bool ready = posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDERR_FILENO) == 0;
  char* const argv[] = {const_cast<char*>("sh"), const_cast<char*>("-c"), const_cast<char*>(command), nullptr};
  pid_t pid = -1;
  const int spawned = ready ? posix_spawn(&pid, "/bin/sh", &actions, nullptr, argv, environ) : -1;
  posix_spawn_file_actions_destroy(&actions);
  // Only the shell and what it starts hold the write end: its end is the output's end.
  close(write_end.release());
  if (spawned != 0) return -1;
  LogErrorLines(read_end.get());
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void FUNC_StopServices() {
  g_services_stopped = 1;
  FUNC_RunShell("killall daemon core boardagent");
  // The services' flash users must be gone before writing starts: up to a second, and
  // no longer than they take.
  if (FUNC_WaitProcessesGone("/proc", kServices, sizeof kServices / sizeof kServices[0], 1000) != 0) {
    UPDATE_LOG_ONLY("the services (daemon core boardagent) still run one second after the stop.\n");
  }
}

int FUNC_ServicesStopped() { return g_services_stopped.load(); }

int FUNC_ShellQuote(const char* text, char* out, unsigned long size) {
  if (size == 0) return -1;
  size_t used = 0;
  auto put = [&](const char* s, size_t n) {
    if (used + n + 1 > size) return false;
    memcpy(out + used, s, n);
    used += n;
    return true;
  };
  bool ok = put("'", 1);
  for (const char* p = text; ok && *p != '\0'; ++p) {
    ok = (*p == '\'') ? put("'\\''", 4) : put(p, 1);
  }
  ok = ok && put("'", 1);
  if (!ok) {
    out[0] = '\0';
    return -1;
  }
  out[used] = '\0';
  return 0;
}

int FUNC_ShellWord(const char* text, char* out, unsigned long size) {
  bool plain = text[0] != '\0';
  for (const char* p = text; plain && *p != '\0'; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            strchr("/._-+,:@%=", c) != nullptr;
  }
  if (!plain) return FUNC_ShellQuote(text, out, size);
  size_t len = strlen(text);
  if (len + 1 > size) {
    if (size > 0) out[0] = '\0';
    return -1;
  }
  memcpy(out, text, len + 1);
  return 0;
}
