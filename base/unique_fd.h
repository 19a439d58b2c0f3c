// A file descriptor that closes itself when it goes out of scope.
#pragma once

#include <unistd.h>

struct UniqueFd {
  int fd;
  explicit UniqueFd(int f) : fd(f) {}
  ~UniqueFd() {
    if (fd >= 0) close(fd);
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd; }
  bool ok() const { return fd >= 0; }
  // Gives the descriptor up to a new owner.
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};
