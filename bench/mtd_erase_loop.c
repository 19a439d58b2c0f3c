/* Reference for the flash_eraseall benchmark: erases a whole MTD device with the erase
 * ioctl in a plain loop, asking the driver about bad blocks first, as the applet does,
 * but printing nothing. Built statically by bench/flash_device_bench.sh to run in the
 * emulated recorder.
 *   mtd_erase_loop DEVICE [LENGTH]    erases the whole device, or the blocks that cover
 *                                     its first LENGTH bytes; exit status 0, or 1 */
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc != 2 && argc != 3) return 1;
  int fd = open(argv[1], O_RDWR);
  struct mtd_info_user info;
  if (fd < 0 || ioctl(fd, MEMGETINFO, &info) < 0 || info.erasesize == 0) return 1;
  unsigned long end = argc == 3 ? strtoul(argv[2], NULL, 0) : info.size;
  if (end > info.size) end = info.size;
  for (unsigned start = 0; start < end; start += info.erasesize) {
    loff_t offset = start;
    int bad = ioctl(fd, MEMGETBADBLOCK, &offset);
    if (bad > 0) continue;
    struct erase_info_user erase = {start, info.erasesize};
    if (ioctl(fd, MEMERASE, &erase) < 0) {
      perror("MEMERASE");
      return 1;
    }
  }
  return close(fd) == 0 ? 0 : 1;
}
