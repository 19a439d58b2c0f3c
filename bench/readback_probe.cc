// The read-back of the flash writer on its own, for bench/readback_device_bench.sh:
//   readback_probe DEVICE LENGTH [CRC]
// reads LENGTH bytes back from DEVICE as the writer lays them out (bad blocks skipped)
// and compares their checksum with CRC (hex, default 0); prints the result line. Exit
// status 0 when equal, 1 otherwise.
#include <cstdio>
#include <cstdlib>

#include "flash/read_back.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: readback_probe DEVICE LENGTH [CRC]\n");
    return 2;
  }
  RegionDigest digest = {0, 0, strtoll(argv[2], nullptr, 0), 1,
                         argc > 3 ? static_cast<uint32_t>(strtoul(argv[3], nullptr, 16)) : 0u};
  return FLASH_VerifyRegion(argv[1], digest) == 0 ? 0 : 1;
}
