#include "front/session.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// The session is not built yet: an update request fails clearly instead of succeeding.
int UPDATE_RunSession(int, char**, UpdateRequest* request) {
  free(request);
  fprintf(stderr, "update: the update session is not built yet\n");
  return -1;
}

void UPDATE_Reboot() {
  const unsigned delays[] = {6, 2, 1};
  for (unsigned delay : delays) {
    sleep(delay);
    sync();
    kill(1, SIGTERM);
  }
  int fd = open("/proc/rmc/test", O_WRONLY);
  if (fd >= 0) {
    if (write(fd, "r", 1) < 0) {
      // the reset driver's answer does not change the outcome
    }
    close(fd);
  }
}
