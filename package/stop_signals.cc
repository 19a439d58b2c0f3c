#include "package/stop_signals.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>

namespace {

// Written before g_copy_noted is set and read by the handler only while it is set.
char g_copy_dir[256];
std::atomic<int> g_copy_noted{0};
std::atomic<pid_t> g_tool_group{0};

// Removes the names in dir, then dir; only system calls, as the handler may run between
// any two instructions of another thread (opendir and readdir allocate).
void RemoveCopyNow(const char* dir) {
  int fd = open(dir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    // On the stack: two threads may take the two signals at once.
    alignas(struct dirent64) char listing[2048];
    // Bounded: the folder holds the copy and a few second names.
    for (int round = 0; round < 64; ++round) {
      ssize_t got = getdents64(fd, listing, sizeof listing);
      if (got <= 0) break;
      for (ssize_t at = 0; at < got;) {
        // Fields are copied out, never read through a cast pointer: an ARM build
        // checks alignment strictly.
        unsigned short reclen = 0;
        memcpy(&reclen, listing + at + offsetof(struct dirent64, d_reclen), sizeof reclen);
        if (reclen == 0) break;
        const char* name = listing + at + offsetof(struct dirent64, d_name);
        at += reclen;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (unlinkat(fd, name, 0) != 0 && errno == EISDIR) unlinkat(fd, name, AT_REMOVEDIR);
      }
    }
    close(fd);
  }
  rmdir(dir);
}

void OnStopSignal(int sig) {
  const int saved_errno = errno;
  const pid_t group = g_tool_group.load();
  if (group > 1) kill(-group, sig);
  if (g_copy_noted.load() != 0) RemoveCopyNow(g_copy_dir);
  // SA_RESETHAND put the default back; the signal, blocked while this runs, ends the
  // process as soon as the handler returns.
  raise(sig);
  errno = saved_errno;
}

}  // namespace

void UPDATE_CatchStopSignals() {
  for (int sig : {SIGTERM, SIGINT}) {
    struct sigaction was;
    if (sigaction(sig, nullptr, &was) != 0 || was.sa_handler == SIG_IGN) continue;
    struct sigaction on = {};
    on.sa_handler = OnStopSignal;
    sigemptyset(&on.sa_mask);
    sigaddset(&on.sa_mask, SIGTERM);
    sigaddset(&on.sa_mask, SIGINT);
    on.sa_flags = SA_RESETHAND;
    sigaction(sig, &on, nullptr);
  }
}

void UPDATE_NoteKeptCopy(const char* dir) {
  g_copy_noted = 0;
  const size_t len = strlen(dir);
  if (len >= sizeof g_copy_dir) return;
  memcpy(g_copy_dir, dir, len + 1);
  g_copy_noted = 1;
}

void UPDATE_ForgetKeptCopy(const char* dir) {
  if (g_copy_noted.load() != 0 && strcmp(g_copy_dir, dir) == 0) g_copy_noted = 0;
}

void UPDATE_NoteToolGroup(pid_t group) { g_tool_group = group; }
