#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "front/entry.h"

namespace {

// A closed standard input is given /dev/null, so that the first file the program opens
// does not become its standard input: the confirmation prompt would read that file (its
// own log, say) as the operator's answer instead of declining at the end of input.
void KeepStandardInputClosed() {
  if (fcntl(STDIN_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  int fd = open("/dev/null", O_RDONLY);
  if (fd > STDIN_FILENO) close(fd);  // 0 was taken meanwhile; nothing to give
}

}  // namespace

int main(int argc, char** argv) {
  KeepStandardInputClosed();
  return UPDATE_Main(argc, argv);
}
