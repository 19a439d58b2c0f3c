/*
 * Each loop resumes after the bytes already moved, since one read or write may transfer only part
 * of the request.
 */
#include "base/file_io.h"

#include <errno.h>
#include <unistd.h>

ssize_t FUNC_ReadFull(int fd, void* buf, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, static_cast<char*>(buf) + got, size - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Earlier bytes stay in buf, but the caller no longer learns how many.
      return -1;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

int FUNC_WriteAll(int fd, const void* buf, size_t size) {
  size_t put = 0;
  while (put < size) {
    ssize_t n = write(fd, static_cast<const char*>(buf) + put, size - put);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) {
      errno = ENOSPC;  // no progress and no error from the kernel: nothing more fits
      return -1;
    }
    // After 100 of 300 bytes, the next write starts at offset 100 with 200 left.
    put += static_cast<size_t>(n);
  }
  return 0;
}
