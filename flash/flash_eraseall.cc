// flash_eraseall: erases a whole MTD device block by block, skipping bad blocks.
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "base/progress_line.h"
#include "flash/flash_tools.h"
#include "flash/tool_helpers.h"

static_assert(MEMGETINFO == 0x80204D01, "MTD information request");
static_assert(MEMERASE == 0x40084D02, "MTD erase request");
static_assert(MEMGETBADBLOCK == 0x40084D0B, "MTD bad block query");

namespace {

void Help(const char* name) {
  printf("Usage: %s DEVICE\n"
         "Erases the whole MTD device DEVICE block by block; blocks its driver reports\n"
         "bad are skipped and announced. Progress goes to standard output: on a terminal\n"
         "one line that rewrites itself, elsewhere a record per block. Errors go to\n"
         "standard error.\n"
         "\n"
         "  -h, --help  this text\n"
         "\n"
         "Exit status:\n"
         "  0  every good block of DEVICE was erased (also after this text)\n"
         "  1  an error: DEVICE cannot be opened, is no character device or no MTD device,\n"
         "     a NAND device cannot tell its bad blocks, or an erase failed\n",
         name);
}

// On a terminal one line that rewrites itself (with the device's name), elsewhere one
// record per block as the callers of this tool have always read it.
void Progress(bool terminal, const char* device, uint32_t block_size, uint32_t start, uint32_t total) {
  unsigned percent = total != 0 ? static_cast<unsigned>(static_cast<uint64_t>(start) * 100u / total) : 100u;
  if (terminal) {
    if (start >= total) FUNC_ProgressShow("Erasing %s: %u%%", device, percent);
    else FUNC_ProgressUpdate("Erasing %s: %u%%", device, percent);
    return;
  }
  printf("\rErasing %u Kibyte @ %x - %2u%% complete.", block_size / 1024, start, percent);
  fflush(nullptr);
}

}  // namespace

int flash_eraseall_main(int argc, char** argv) {
  if (argc > 1 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
    Help(argv[0]);
    fflush(stdout);
    return 0;
  }
  // Without an operand the tool fails like a path that cannot be opened.
  const char* device = argc > 1 ? argv[1] : "";
  int dev = tool_open(device, O_RDWR);
  struct stat status;
  if (fstat(dev, &status) != 0 || !S_ISCHR(status.st_mode)) {
    tool_die("%s: not a char device\n", device);
  }

  mtd_info_user info;
  memset(&info, 0, sizeof info);
  tool_ioctl(dev, MEMGETINFO, &info);
  // A zero erase block size would never advance: no real MTD reports one.
  if (info.erasesize == 0) tool_die("%s is not a MTD flash device\n", device);
  bool check_bad_blocks = true;
  bool is_nand = info.type == MTD_NANDFLASH;
  const bool terminal = FUNC_ProgressOn();

  erase_info_user erase;
  erase.length = info.erasesize;
  for (uint32_t start = 0; start < info.size; start += info.erasesize) {
    if (check_bad_blocks) {
      loff_t offset = start;
      int bad = ioctl(dev, MEMGETBADBLOCK, &offset);
      if (bad > 0) {
        printf("update: \nSkipping bad block at 0x%08x\n", start);
        fflush(stdout);
        continue;
      }
      if (bad < 0) {
        if (errno != EOPNOTSUPP) tool_die("MEMGETBADBLOCK error (error %s)\n", strerror(errno));
        check_bad_blocks = false;
        if (is_nand) tool_die("bad block check not available\n");
      }
    }
    Progress(terminal, device, info.erasesize, start, info.size);
    erase.start = start;
    tool_ioctl(dev, MEMERASE, &erase);
    // Stop before the offset wraps on a device that ends at 4 GiB.
    if (static_cast<uint64_t>(start) + info.erasesize > 0xFFFFFFFFull) break;
  }
  Progress(terminal, device, info.erasesize, info.size, info.size);
  if (terminal) {
    FUNC_ProgressKeep();
  } else {
    printf("\n");
  }
  fflush(stdout);
  close(dev);
  return 0;
}
