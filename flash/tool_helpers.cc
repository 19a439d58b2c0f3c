/*
 * Wraps file, ioctl and memory calls so that their callers need no error checks: a failure goes to
 * tool_die, which does not return. tool_write_all is the exception, and its caller must compare
 * the returned count with the one it asked for.
 */
#include "flash/tool_helpers.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/file_io.h"

void tool_die(const char* format, ...) {
  // Pushes out pending output first, so that a progress line appears before the error message.
  fflush(stdout);
  va_list args;
  va_start(args, format);
  fputs("update: ", stderr);
  vfprintf(stderr, format, args);
  va_end(args);
  exit(1);
}

int tool_open(const char* path, int flags) {
  int fd = open(path, flags, 0666);
  if (fd < 0) tool_die("can't open '%s' (error %s)\n", path, strerror(errno));
  return fd;
}

void tool_seek(int fd, unsigned long offset) {
  if (lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) {
    tool_die("lseek(%lu) (error %s)\n", offset, strerror(errno));
  }
}

void tool_read_exact(int fd, void* buffer, size_t count) {
  // End of file or a read error: either way the bytes are missing.
  if (FUNC_ReadFull(fd, buffer, count) != static_cast<ssize_t>(count)) tool_die("short read\n");
}

ssize_t tool_write_all(int fd, const void* buffer, size_t count) {
  const auto* in = static_cast<const unsigned char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = write(fd, in + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // Once some bytes are written, the count takes the place of the error: if 4096 of 8192 bytes
    // went out before the failure, the result is 4096.
    if (n < 0) return done > 0 ? static_cast<ssize_t>(done) : n;
    if (n == 0) break;  // the device takes no more; the caller sees the short count
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

int tool_ioctl(int fd, unsigned long request, void* argument) {
  int result = ioctl(fd, request, argument);
  if (result < 0) {
    tool_die("ioctl %#x failed (error %s)\n", static_cast<unsigned>(request), strerror(errno));
  }
  return result;
}

void* tool_alloc(size_t size) {
  void* block = malloc(size);
  if (block == nullptr && size != 0) tool_die("out-of-memory\n");
  return block;
}

void tool_progress(int kind, unsigned long count, unsigned long total) {
  static const char* const kLabels[] = {"Erasing block", "Writing kb", "Verifying kb"};
  // A kind outside the enum falls back to the erase label instead of indexing past the array.
  const char* label = (kind >= 0 && kind <= 2) ? kLabels[kind] : kLabels[0];
  auto c = static_cast<uint32_t>(count);
  auto t = static_cast<uint32_t>(total);
  uint32_t percent = t != 0 ? c * 100u / t : c * 100u;
  // The carriage return lets each call overwrite the last line. As no newline follows, the flush
  // is what makes it show at once.
  printf("\r%s: %lu/%lu (%u%%) ", label, count, total, percent);
  fflush(nullptr);
}
