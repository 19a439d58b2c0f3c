#include "install/prompt.h"

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace {

char g_answer[ANSWER_BUFFER_SIZE];

// Settings of the terminal a prompt has changed, kept so that the session can put them
// back if it ends while the worker still waits for keys.
pthread_mutex_t g_console_lock = PTHREAD_MUTEX_INITIALIZER;
bool g_console_changed = false;
int g_console_fd = -1;
struct termios g_console_saved;

void RememberConsole(int fd, const struct termios& saved) {
  pthread_mutex_lock(&g_console_lock);
  g_console_fd = fd;
  g_console_saved = saved;
  g_console_changed = true;
  pthread_mutex_unlock(&g_console_lock);
}

void RestoreRemembered() {
  pthread_mutex_lock(&g_console_lock);
  if (g_console_changed) {
    tcsetattr(g_console_fd, TCSANOW, &g_console_saved);  // nothing to do on failure
    g_console_changed = false;
  }
  pthread_mutex_unlock(&g_console_lock);
}

constexpr unsigned char KEY_BACKSPACE = 8;
constexpr unsigned char KEY_RETURN = 13;
constexpr unsigned char KEY_ESCAPE = 27;

}  // namespace

int UPDATE_ReadConsoleLineFrom(int in_fd, FILE* out, char* buffer) {
  int length = 0;
  bool escape = false;
  bool bracket = false;
  buffer[0] = '\0';
  for (int taken = 0;;) {
    if (taken == ANSWER_INPUT_MAX) {
      UPDATE_LOG_ONLY("no carriage return in %d bytes of input: declined.\n", ANSWER_INPUT_MAX);
      buffer[length] = '\0';
      return -1;
    }
    fflush(out);
    unsigned char byte = 0;
    ssize_t got = read(in_fd, &byte, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      // No operator (end of input or a dead terminal): stop instead of waiting.
      buffer[length] = '\0';
      return -1;
    }
    ++taken;
    if (byte == KEY_RETURN) {
      buffer[length] = '\0';
      return 0;
    }
    if (byte == KEY_BACKSPACE) {
      if (length > 0) {
        --length;
        fputs("\b \b", out);
      }
    } else if (byte == KEY_ESCAPE) {
      escape = true;
    } else if (byte == '[') {
      if (escape) bracket = true;
    } else if (byte >= 'A' && byte <= 'D' && bracket) {
      escape = false;
      bracket = false;
    } else if (byte >= 32 && byte <= 126) {
      if (length == ANSWER_MAX) {
        UPDATE_LOG_ONLY("answer longer than %d characters: declined.\n", ANSWER_MAX);
        buffer[length] = '\0';
        return -1;
      }
      fputc(byte, out);
      buffer[length++] = static_cast<char>(byte);
    }
  }
}

int UPDATE_ReadConsoleLine(char* buffer) { return UPDATE_ReadConsoleLineFrom(STDIN_FILENO, stdout, buffer); }

int UPDATE_ConfirmOn(int in_fd, FILE* out) {
  g_answer[0] = '\0';
  struct termios saved;
  // Standard input may be a pipe or a file (a script answering): its settings cannot be
  // read or changed, but the answer is still read with the line editor.
  const bool terminal = tcgetattr(in_fd, &saved) == 0;

  fputs("\r\nplease make sure the device will not be powered off or rebooted while updating!", out);
  fputs("\r\nplease confirm (y/n):", out);
  fflush(out);

  if (terminal) {
    RememberConsole(in_fd, saved);
    struct termios working = saved;
    working.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    if (tcsetattr(in_fd, TCSAFLUSH, &working) != 0) UPDATE_LOG_ONLY("Set Attributes First Failed!\n");
    cfmakeraw(&working);
    working.c_cc[VMIN] = 1;
    working.c_cc[VTIME] = 0;
    if (tcsetattr(in_fd, TCSAFLUSH, &working) != 0) UPDATE_LOG_ONLY("Set Attributes Second Failed!\n");
  } else {
    // Without settings to start from, both changes fail as they would on this descriptor.
    UPDATE_LOG_ONLY("Set Attributes First Failed!\n");
    UPDATE_LOG_ONLY("Set Attributes Second Failed!\n");
  }

  // End of input or a read error before the carriage return declines, so a closed
  // pipe or /dev/null never waits and never agrees.
  int read_result = UPDATE_ReadConsoleLineFrom(in_fd, out, g_answer);
  if (terminal) RestoreRemembered();

  g_answer[ANSWER_MAX] = '\0';
  if (read_result != 0) return -1;
  return (strcmp(g_answer, "yes") == 0 || strcmp(g_answer, "y") == 0) ? 0 : -1;
}

int UPDATE_Confirm() { return UPDATE_ConfirmOn(STDIN_FILENO, stdout); }

const char* UPDATE_LastAnswer() { return g_answer; }

void UPDATE_RestoreConsole() { RestoreRemembered(); }
