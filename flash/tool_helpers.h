// Die-on-error operations shared by the flashcp and flash_eraseall applets. Each either
// succeeds or prints one line beginning "update: " on standard error and ends the
// process with exit status 1.
#pragma once

#include <sys/types.h>

#include <cstddef>

// Opens path with flags (mode 0666 when created). Returns the descriptor; dies with
// "can't open" when the open fails.
int tool_open(const char* path, int flags);
// Seeks fd to offset from the start of the file; dies with "lseek(...)" on failure.
void tool_seek(int fd, unsigned long offset);
// Reads exactly count bytes, retrying interrupted reads; dies with "short read" when end
// of file or an error comes first. A count of 0 does nothing.
void tool_read_exact(int fd, void* buffer, size_t count);
// Writes count bytes, retrying interrupted writes. Returns the number of bytes written,
// or the failing write's result (-1) when nothing could be written. Never dies.
ssize_t tool_write_all(int fd, const void* buffer, size_t count);
// Issues an ioctl request. Returns its (non-negative) result; dies with
// "ioctl %#x failed" when it fails.
int tool_ioctl(int fd, unsigned long request, void* argument);
// Allocates size bytes. Returns the block (nullptr only for size 0 when the allocator
// gives none); dies with "out-of-memory" otherwise.
void* tool_alloc(size_t size);

enum ToolProgressKind {
  TOOL_PROGRESS_ERASE = 0,   // "Erasing block"
  TOOL_PROGRESS_WRITE = 1,   // "Writing kb"
  TOOL_PROGRESS_VERIFY = 2,  // "Verifying kb"
};
// Prints "\r<label>: count/total (percent%) " on standard output and flushes every
// output stream. The percentage is count * 100 / total in 32-bit arithmetic, or
// count * 100 when total is 0.
void tool_progress(int kind, unsigned long count, unsigned long total);

// Prints "update: " and the formatted message on standard error, then exits with 1.
[[noreturn]] void tool_die(const char* format, ...) __attribute__((format(printf, 1, 2)));
