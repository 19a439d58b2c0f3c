/* emu_markbad DEVICE OFFSET|first-good: marks the erase block of an MTD device that holds
 * OFFSET (or its first good block) bad, as the driver does when a block fails under a
 * write or an erase (fault sweep). Exit
 * status 0 on success, 1 on any failure (message on standard error). */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: emu_markbad /dev/mtdN OFFSET\n");
    return 1;
  }
  int fd = open(argv[1], O_RDWR);
  if (fd < 0) {
    fprintf(stderr, "emu_markbad: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  struct mtd_info_user info;
  if (ioctl(fd, MEMGETINFO, &info) != 0 || info.erasesize == 0) {
    fprintf(stderr, "emu_markbad: MEMGETINFO: %s\n", strerror(errno));
    return 1;
  }
  long long at = 0;
  if (strcmp(argv[2], "first-good") == 0) {
    while (at < (long long)info.size && ioctl(fd, MEMGETBADBLOCK, &at) > 0) at += info.erasesize;
  } else {
    at = strtoll(argv[2], NULL, 0);
    at -= at % info.erasesize;
  }
  if (at < 0 || at >= (long long)info.size) {
    fprintf(stderr, "emu_markbad: offset %s outside %s\n", argv[2], argv[1]);
    return 1;
  }
  if (ioctl(fd, MEMSETBADBLOCK, &at) != 0) {
    fprintf(stderr, "emu_markbad: MEMSETBADBLOCK at 0x%llx: %s\n", at, strerror(errno));
    return 1;
  }
  close(fd);
  return 0;
}
