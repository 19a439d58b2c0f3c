// The diagnostic log: dated records in /var/log/update.log plus the console echo.
#pragma once

#include "base/paths.h"

#include <cstdarg>

enum LogTarget {
  LOG_BOTH = 0,      // log record and console text
  LOG_FILE_ONLY = 1, // log record only
};

// Formats one record "YYYY-MM-DD HH:MM:SS[source line]message" and appends it to the
// log with one write, if the log is open, then flushes. With LOG_BOTH it then prints
// the message alone on standard output and flushes it.
void UPDATE_Log(const char* source, int line, LogTarget target, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void UPDATE_LogV(const char* source, int line, LogTarget target, const char* format, va_list args);

// Record and console.
#define UPDATE_LOG(...) UPDATE_Log(__FILE_NAME__, __LINE__, LOG_BOTH, __VA_ARGS__)
// Record only.
#define UPDATE_LOG_ONLY(...) UPDATE_Log(__FILE_NAME__, __LINE__, LOG_FILE_ONLY, __VA_ARGS__)

// Opens the log at PATH_LOG in mode "a+", closing one already open. On failure
// prints "Open log file %s failed\n" and returns -1; records are then skipped.
int UPDATE_OpenLog();
// Same, with another path (tests).
int UPDATE_OpenLogAt(const char* path);
// Closes the log and clears the handle. Safe to call when it is not open.
void UPDATE_CloseLog();

// Rewrites the update record: previous and upgraded version, then the date.
void UPDATE_WriteRecord(const char* previous, const char* upgraded);
