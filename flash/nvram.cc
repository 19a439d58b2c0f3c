#include "flash/nvram.h"

#include "base/paths.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

int SetEnvToFlash(const NvramRecord* record) {
  if (record == nullptr) return -1;
  int fd = open(PATH_NVRAM_DEVICE, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    printf("open %s failed in %s at line %d\n", PATH_NVRAM_DEVICE, "SetEnvToFlash", 245);
    fflush(stdout);
    return -1;
  }
  // The driver reads the record; a private copy keeps the caller's const promise and
  // makes sure both texts end inside their fields.
  NvramRecord request = *record;
  request.Name[sizeof(request.Name) - 1] = '\0';
  request.Value[sizeof(request.Value) - 1] = '\0';
  if (ioctl(fd, NVRAM_SET_REQUEST, &request) < 0) {
    int err = errno;
    printf("Failed to set nvram value(%s) of %s, errno(%s)\n", request.Value, request.Name,
           strerror(err));
    fflush(stdout);
    close(fd);
    return -1;
  }
  close(fd);
  return 0;
}
