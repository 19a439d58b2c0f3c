// flashcp: copies a region of a file into an MTD device: erase, write, read back.
#include <fcntl.h>
#include <mtd/mtd-user.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/progress_line.h"
#include "flash/flash_tools.h"
#include "flash/option_number.h"
#include "flash/tool_helpers.h"

static_assert(MEMGETINFO == 0x80204D01, "MTD information request");
static_assert(MEMERASE == 0x40084D02, "MTD erase request");

namespace {

constexpr uint32_t kChunk = 8192;

[[noreturn]] void Usage(const char* name) {
  fprintf(stderr, "Usage: %s [-v] -g file_offset -l file_length -o flash_offset\n", name);
  exit(1);
}

[[noreturn]] void Help(const char* name) {
  printf("Usage: %s [-v] -g file_offset -l file_length -o flash_offset FILE DEVICE\n"
         "Copies a region of FILE into the MTD device DEVICE: erases the blocks it covers,\n"
         "writes it, then reads it back and compares.\n"
         "\n"
         "  -g file_offset   where the region starts in FILE (default 0)\n"
         "  -l file_length   bytes of the region; 0 or none: the whole size of FILE\n"
         "  -o flash_offset  where the region starts in DEVICE (default 0)\n"
         "  -v               show progress (always shown: on a terminal one line that\n"
         "                   rewrites itself, elsewhere a progress record per step)\n"
         "  -h, --help       this text\n"
         "Numbers are decimal, hexadecimal with 0x, or octal with a leading 0.\n"
         "\n"
         "Exit status:\n"
         "  0  the region was erased, written and read back equal (also after this text)\n"
         "  1  an error (one line on standard error), or an unknown option or an option\n"
         "     without its value (the usage line on standard error)\n",
         name);
  fflush(stdout);
  exit(0);
}

// One phase's progress. On a terminal one line that rewrites itself, with the device's
// name and the share done; elsewhere the records the callers of this tool have always
// read (tool_progress).
struct Progress {
  bool Terminal;
  const char* Device;

  void Step(int kind, unsigned long count, unsigned long total) const {
    if (!Terminal) {
      tool_progress(kind, count, total);
      return;
    }
    static const char* const kLabels[] = {"Erasing", "Writing", "Verifying"};
    const unsigned percent = total != 0 ? static_cast<unsigned>(count * 100u / total) : 100u;
    FUNC_ProgressUpdate("%s %s: %u%%", kLabels[kind], Device, percent);
  }
  // The end of a phase: on a terminal its whole amount stays on the line.
  void End(int kind) const {
    if (!Terminal) {
      printf("\n");
      return;
    }
    static const char* const kLabels[] = {"Erasing", "Writing", "Verifying"};
    FUNC_ProgressShow("%s %s: 100%%", kLabels[kind], Device);
    FUNC_ProgressKeep();
  }
};

uint32_t OptionValue(const char* text) {
  uint32_t value = 0;
  if (FLASH_ParseOptionNumber(text, &value) != 0) tool_die("invalid number '%s'\n", text);
  return value;
}

}  // namespace

int flashcp_main(int argc, char** argv) {
  auto* file_data = static_cast<unsigned char*>(tool_alloc(kChunk));
  auto* flash_data = static_cast<unsigned char*>(tool_alloc(kChunk));

  uint32_t file_offset = 0;
  uint32_t file_length = 0;
  uint32_t flash_offset = 0;
  const char* name = argc > 0 ? argv[0] : "flashcp";
  optind = 1;
  opterr = 0;
  int option;
  // getopt would read "--help" as the options "-", "h", ...
  for (int i = 1; i < argc && strcmp(argv[i], "--") != 0; ++i) {
    if (strcmp(argv[i], "--help") == 0) Help(name);
  }
  while ((option = getopt(argc, argv, ":hvg:l:o:")) != -1) {
    switch (option) {
      case 'g':
        file_offset = OptionValue(optarg);
        break;
      case 'l':
        file_length = OptionValue(optarg);
        break;
      case 'o':
        flash_offset = OptionValue(optarg);
        break;
      case 'v':  // progress is always on
        break;
      case 'h':
        Help(name);
      default:  // an unknown option, a missing argument
        Usage(name);
    }
  }
  // A missing operand fails like a path that cannot be opened.
  const char* file_path = optind < argc ? argv[optind] : "";
  const char* device = optind + 1 < argc ? argv[optind + 1] : "";

  int file = tool_open(file_path, O_RDONLY);
  struct stat file_status;
  if (fstat(file, &file_status) != 0) tool_die("can't open '%s' (error %s)\n", file_path, strerror(errno));
  int dev = tool_open(device, O_RDWR | O_SYNC);

  mtd_info_user info;
  memset(&info, 0, sizeof info);
  // A zero erase block size would divide by zero below: no real MTD reports one.
  if (ioctl(dev, MEMGETINFO, &info) < 0 || info.erasesize == 0) {
    tool_die("%s is not a MTD flash device\n", device);
  }

  // The whole file by default. A file of 4 GiB or more cannot fit any MTD device; its
  // size must not be cut to 32 bits and pass for a small region.
  uint64_t region = file_length != 0 ? file_length : static_cast<uint64_t>(file_status.st_size);
  file_length = static_cast<uint32_t>(region);

  // Refuse a region that runs past the end of the device before anything is erased, so
  // that an oversized length can never wipe the partitions behind the target.
  if (flash_offset + region > info.size) {
    tool_die("region past the end of %s\n", device);
  }

  // The same for the source: a region the file does not hold would end in a short read
  // after the erase, leaving the partition blank.
  if (S_ISREG(file_status.st_mode) &&
      static_cast<uint64_t>(file_offset) + region > static_cast<uint64_t>(file_status.st_size)) {
    tool_die("region past the end of %s\n", file_path);
  }

  const Progress progress = {FUNC_ProgressOn(), device};
  uint32_t blocks = static_cast<uint32_t>(
      (static_cast<uint64_t>(file_length) + info.erasesize - 1) / info.erasesize);
  erase_info_user erase;
  erase.start = flash_offset;
  erase.length = info.erasesize;
  for (uint32_t block = 1; block <= blocks; ++block) {
    progress.Step(TOOL_PROGRESS_ERASE, block, blocks);
    errno = 0;
    if (ioctl(dev, MEMERASE, &erase) < 0) {
      tool_die("erase error at 0x%llx on %s (error %s)\n",
               static_cast<unsigned long long>(erase.start), device, strerror(errno));
    }
    erase.start += info.erasesize;
  }
  progress.End(TOOL_PROGRESS_ERASE);

  for (int pass = TOOL_PROGRESS_WRITE; pass <= TOOL_PROGRESS_VERIFY; ++pass) {
    tool_seek(file, file_offset);
    tool_seek(dev, flash_offset);
    uint32_t done = 0;
    uint32_t chunk = kChunk;
    for (;;) {
      uint32_t remaining = file_length - done;
      if (remaining == 0) break;
      if (remaining < kChunk) chunk = remaining;
      progress.Step(pass, done / 1024, file_length / 1024);
      tool_read_exact(file, file_data, chunk);
      if (pass == TOOL_PROGRESS_WRITE) {
        errno = 0;
        ssize_t written = tool_write_all(dev, file_data, chunk);
        if (written != static_cast<ssize_t>(chunk)) {
          tool_die("write error at 0x%lx on %s, write returned %d (error %s)\n",
                   static_cast<unsigned long>(done), device, static_cast<int>(written),
                   strerror(errno));
        }
      } else {
        tool_read_exact(dev, flash_data, chunk);
        if (memcmp(file_data, flash_data, chunk) != 0) {
          tool_die("verification mismatch at 0x%lx\n", static_cast<unsigned long>(done));
        }
      }
      done += chunk;
    }
    progress.End(pass);
  }
  fflush(stdout);
  free(file_data);
  free(flash_data);
  return 0;
}
