#include "base/log.h"

#include "base/paths.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/console.h"
#include "base/shell.h"

namespace {

FILE* g_log = nullptr;
// Guards the handle only: the worker thread may still log while the main thread
// closes the log at the end of a session, so a record is either written whole to
// the open stream or skipped, never written to a closed one.
pthread_mutex_t g_log_lock = PTHREAD_MUTEX_INITIALIZER;

FILE* g_record = nullptr;

}  // namespace

void UPDATE_LogV(const char* source, int line, LogTarget target, const char* format, va_list args) {
  // The message is formatted once: the record is the header followed by it, the console
  // text is the message alone.
  va_list measure;
  va_copy(measure, args);
  int measured = vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (measured < 0) return;
  const size_t body_len = static_cast<size_t>(measured);
  char small[512];
  char* body = body_len < sizeof small ? small : static_cast<char*>(malloc(body_len + 1));
  if (body == nullptr) return;
  va_list fill;
  va_copy(fill, args);
  vsnprintf(body, body_len + 1, format, fill);
  va_end(fill);

  pthread_mutex_lock(&g_log_lock);
  if (g_log != nullptr) {
    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    // Each piece fits 10 and 8 characters for any real clock; the buffers are sized so
    // that a nonsense clock can never be cut into a malformed header.
    char date[40];
    char clock[40];
    snprintf(date, sizeof date, "%.4d-%.2d-%.2d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    snprintf(clock, sizeof clock, "%.2d:%.2d:%.2d", local.tm_hour, local.tm_min, local.tm_sec);
    char head[64 + 256];
    int head_len = snprintf(head, sizeof head, "%s %s[%s %d]", date, clock, source, line);
    if (head_len < 0) head_len = 0;
    if (head_len >= static_cast<int>(sizeof head)) head_len = sizeof head - 1;
    const size_t total = static_cast<size_t>(head_len) + body_len;
    char* record = static_cast<char*>(malloc(total));
    if (record != nullptr) {
      memcpy(record, head, static_cast<size_t>(head_len));
      memcpy(record + head_len, body, body_len);
      // One write per record: the stream's own lock keeps the two threads' records whole.
      fwrite(record, 1, total, g_log);
      fflush(g_log);
      free(record);
    }
  }
  pthread_mutex_unlock(&g_log_lock);

  // A console nobody reads any more (a closed pipe, a hung-up terminal) is given up, one
  // that takes no text is skipped meanwhile; the log goes on keeping every record.
  const int console = target == LOG_BOTH ? FUNC_ConsoleWrite(body, body_len) : 0;
  if (console == 1) UPDATE_LOG_ONLY("console cannot be written any more: messages go to the log only.\n");
  if (console == 2) UPDATE_LOG_ONLY("console takes no text: console text is dropped until it does.\n");
  if (body != small) free(body);
}

void UPDATE_Log(const char* source, int line, LogTarget target, const char* format, ...) {
  va_list args;
  va_start(args, format);
  UPDATE_LogV(source, line, target, format, args);
  va_end(args);
}

int UPDATE_OpenLogAt(const char* path) {
  pthread_mutex_lock(&g_log_lock);
  if (g_log != nullptr) fclose(g_log);
  g_log = fopen(path, "a+");
  FILE* opened = g_log;
  pthread_mutex_unlock(&g_log_lock);
  if (opened == nullptr) {
    printf("Open log file %s failed\n", path);
    fflush(stdout);
    return -1;
  }
  return 0;
}

int UPDATE_OpenLog() { return UPDATE_OpenLogAt(PATH_LOG); }

void UPDATE_CloseLog() {
  pthread_mutex_lock(&g_log_lock);
  if (g_log != nullptr) fclose(g_log);
  g_log = nullptr;
  pthread_mutex_unlock(&g_log_lock);
}

void UPDATE_WriteRecord(const char* previous, const char* upgraded) {
  if (g_record != nullptr) {
    fclose(g_record);
    g_record = nullptr;
  }
  g_record = fopen(PATH_UPDATE_RECORD, "w+");
  if (g_record == nullptr) {
    printf("Open recent update log file %s failed\n", PATH_UPDATE_RECORD);
    fflush(stdout);
    return;
  }
  fprintf(g_record, "Previous Verion: %s\n", previous);
  fprintf(g_record, "Upgraded Verion: %s\n", upgraded);
  fflush(g_record);
  FUNC_RunShell("date>>/var/runtime/log/update_record.log");
  fclose(g_record);
  g_record = nullptr;
}
