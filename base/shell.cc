#include "base/shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
std::atomic<int> g_services_stopped{0};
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

void FUNC_StopServices() {
  g_services_stopped = 1;
  FUNC_RunShell("killall daemon core boardagent");
  sleep(1);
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
