/* emu_erase DEVICE: erases a whole MTD device block by block, leaving bad blocks alone.
 * Used by the device's boot loader writer stand-in; exit status 0 on success, 1 on any
 * failure (message on standard error). */
#define _GNU_SOURCE
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdio.h>
#include <string.h>
#include <errno.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: emu_erase /dev/mtdN\n");
    return 1;
  }
  int fd = open(argv[1], O_RDWR);
  if (fd < 0) {
    fprintf(stderr, "emu_erase: %s: %s\n", argv[1], strerror(errno));
    return 1;
  }
  struct mtd_info_user info;
  if (ioctl(fd, MEMGETINFO, &info) != 0) {
    fprintf(stderr, "emu_erase: MEMGETINFO: %s\n", strerror(errno));
    return 1;
  }
  for (unsigned long off = 0; off < info.size; off += info.erasesize) {
    long long pos = (long long)off;
    if (info.type == MTD_NANDFLASH && ioctl(fd, MEMGETBADBLOCK, &pos) > 0) continue;
    struct erase_info_user e = {(unsigned)off, info.erasesize};
    if (ioctl(fd, MEMERASE, &e) != 0) {
      fprintf(stderr, "emu_erase: erase at 0x%lx: %s\n", off, strerror(errno));
      return 1;
    }
  }
  close(fd);
  return 0;
}
