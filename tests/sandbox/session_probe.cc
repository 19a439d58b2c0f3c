// Helpers of the session tests.
//
//   session_probe worker DIR [check]
// Starts the worker on a local verify-only (or, without "check", installing) request for
// the package in DIR, then wipes and frees its own request at once, as a session that
// ends early would; waits (20 s at most) for the worker and prints
// "ended=0|-1 err=E pct=P done=D".
//
//   session_probe pty TRANSCRIPT STEP... -- COMMAND ARGS...
// Runs a command on a fresh pseudo-terminal and plays an operator at its keyboard:
// Steps, in order:
//   raw          wait until the command has put the terminal in raw mode
//   see:TEXT     wait until the screen shows TEXT
//   type:KEYS    type KEYS (escapes \r \n \b \e \t \\ and \xHH)
//   sh:COMMAND   run a shell command (the test's side actions)
//   hangup       close the terminal's master side
// Then waits for the command to end. Every wait is bounded (20 s per step, 60 s for the
// end). Writes the screen to TRANSCRIPT and prints "exit=N" and "terminal=restored" or
// "terminal=changed" (after a hang-up: "terminal=gone"). Exits 0, or 3 when a wait ran
// out (the command is then killed).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "board/board_profile.h"
#include "base/text.h"
#include "package/update_request.h"
#include "front/worker_thread.h"
#include "package/progress.h"

namespace {

int RunWorker(const char* dir, bool check) {
  if (UPDATE_SelectBoard() != 0) return 2;
  auto* request = static_cast<UpdateRequest*>(calloc(1, sizeof(UpdateRequest)));
  if (request == nullptr) return 2;
  request->TransType = TRANS_LOCAL;
  request->PathFlag = 1;
  request->CheckFlag = check ? 1 : 0;
  request->UpdateType = COMP_ALL;
  FUNC_CopyText(request->Path, dir, sizeof request->Path);
  if (UPDATE_StartWorker(request) != 0) return 2;
  memset(request, 0xa5, sizeof(UpdateRequest));
  free(request);
  int ended = UPDATE_WaitWorkerEnd(20);
  ProgressState state = UPDATE_GetProgress();
  fprintf(stderr, "ended=%d err=%d pct=%d done=%d\n", ended, state.ErrorCode, state.Percent, state.Done);
  return 0;
}

int g_master = -1;
int g_slave = -1;
std::string g_screen;

using Clock = std::chrono::steady_clock;

void Pump(int timeout_ms) {
  if (g_master < 0) return;
  struct pollfd fd = {g_master, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return;
  char chunk[512];
  ssize_t got = read(g_master, chunk, sizeof chunk);
  if (got > 0) g_screen.append(chunk, static_cast<size_t>(got));
}

template <typename Ready>
bool WaitFor(Ready ready, int seconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < deadline) {
    if (ready()) return true;
    Pump(10);
  }
  return ready();
}

std::string Unescape(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p != '\\' || p[1] == '\0') {
      out += *p;
      continue;
    }
    ++p;
    switch (*p) {
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      case 'b': out += '\b'; break;
      case 'e': out += '\x1b'; break;
      case 't': out += '\t'; break;
      case 'x': {
        char hex[3] = {p[1], p[1] != '\0' ? p[2] : '\0', '\0'};
        out += static_cast<char>(strtol(hex, nullptr, 16));
        p += 2;
        break;
      }
      default: out += *p; break;
    }
  }
  return out;
}

bool IsRaw() {
  struct termios now;
  return tcgetattr(g_slave, &now) == 0 && (now.c_lflag & ICANON) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "worker") == 0) return RunWorker(argv[2], argc > 3 && strcmp(argv[3], "check") == 0);
  if (argc < 5 || strcmp(argv[1], "pty") != 0) return 2;
  const char* transcript = argv[2];
  int split = 3;
  while (split < argc && strcmp(argv[split], "--") != 0) ++split;
  if (split + 1 >= argc) return 2;

  if (openpty(&g_master, &g_slave, nullptr, nullptr, nullptr) != 0) return 2;
  struct termios original;
  tcgetattr(g_slave, &original);

  pid_t child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    setsid();
    ioctl(g_slave, TIOCSCTTY, 0);
    dup2(g_slave, 0);
    dup2(g_slave, 1);
    dup2(g_slave, 2);
    close(g_master);
    if (g_slave > 2) close(g_slave);
    execvp(argv[split + 1], argv + split + 1);
    _exit(127);
  }

  int failed = 0;
  bool hung_up = false;
  for (int i = 3; i < split && failed == 0; ++i) {
    const char* step = argv[i];
    if (strcmp(step, "raw") == 0) {
      if (!WaitFor(IsRaw, 20)) failed = i;
    } else if (strncmp(step, "see:", 4) == 0) {
      std::string text = step + 4;
      if (!WaitFor([&] { return g_screen.find(text) != std::string::npos; }, 20)) failed = i;
    } else if (strncmp(step, "type:", 5) == 0) {
      std::string keys = Unescape(step + 5);
      if (write(g_master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) failed = i;
    } else if (strncmp(step, "sh:", 3) == 0) {
      int ignored = system(step + 3);
      (void)ignored;
    } else if (strcmp(step, "hangup") == 0) {
      Pump(50);
      close(g_master);
      g_master = -1;
      hung_up = true;
    } else {
      failed = i;
    }
  }

  int status = 0;
  bool ended = false;
  if (failed == 0) {
    ended = WaitFor([&] { return waitpid(child, &status, WNOHANG) == child; }, 60);
  }
  if (!ended) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    fprintf(stderr, "session_probe: %s ran out\n", failed != 0 ? argv[failed] : "the end");
  }
  for (int i = 0; i < 20; ++i) Pump(5);  // what is still buffered

  FILE* out = fopen(transcript, "w");
  if (out != nullptr) {
    fwrite(g_screen.data(), 1, g_screen.size(), out);
    fclose(out);
  }
  struct termios now;
  const char* terminal = "gone";
  if (!hung_up) {
    terminal = (tcgetattr(g_slave, &now) == 0 && now.c_lflag == original.c_lflag && now.c_iflag == original.c_iflag &&
                now.c_oflag == original.c_oflag)
                   ? "restored"
                   : "changed";
  }
  printf("exit=%d\nterminal=%s\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), terminal);
  return ended ? 0 : 3;
}
