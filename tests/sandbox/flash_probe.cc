// Runs the flash write dispatcher inside a sandbox with the board profile selected and
// the log open, and the retry pause replaced by a line on standard output:
//   flash_probe write DEVICE PACKAGE KIND FILE_OFFSET LENGTH FLASH_OFFSET [INNER_VERSION]
// prints the console text, one "[pause N]" per pause, then "result=R". The region's
// digest, which the write is read back against, is taken from the package first as the
// verification pass takes it (none with FLASH_PROBE_DIGEST=none). With
// FLASH_PROBE_REAL_PAUSE set in the environment the pauses are real sleeps (device tests).
//   flash_probe readback DEVICE FILE FILE_OFFSET LENGTH
// reads DEVICE back against the digest of FILE's region as the dispatcher does after a
// write, prints the console text, then "result=R".
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "board/board_profile.h"
#include "base/text.h"
#include "flash/flash_write.h"
#include "flash/read_back.h"
#include "base/log.h"
#include "package/update_request.h"
#include "package/validity.h"
#include "package/verify_pass.h"

namespace {

void RecordPause(unsigned seconds) {
  printf("[pause %u]\n", seconds);
  fflush(stdout);
}

uint32_t Number(const char* text) { return static_cast<uint32_t>(strtoul(text, nullptr, 0)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && strcmp(argv[1], "readback") == 0) {
    PackageDigests digests;
    UPDATE_ClearDigests(&digests);
    UPDATE_AddRegionAt(&digests, 0, Number(argv[4]), Number(argv[5]));
    if (UPDATE_DigestPackageFile(argv[3], nullptr, &digests) != 0) return 2;
    const RegionDigest* region = UPDATE_RegionDigest(&digests, 0);
    if (region == nullptr) return 2;
    UPDATE_OpenLog();
    const int result = FLASH_VerifyRegion(argv[2], *region);
    UPDATE_CloseLog();
    printf("result=%d\n", result);
    return 0;
  }
  if (argc < 8 || strcmp(argv[1], "write") != 0) return 2;
  if (UPDATE_SelectBoard() != 0) return 2;
  VersionTexts versions = {};
  if (argc > 8) FUNC_CopyText(versions.InstalledInner, argv[8], sizeof versions.InstalledInner);
  const FlashRetryPause recorded = {RecordPause};
  const FlashRetryPause& pause = getenv("FLASH_PROBE_REAL_PAUSE") == nullptr ? recorded : FLASH_SLEEP_PAUSE;
  PackageDigests digests;
  UPDATE_ClearDigests(&digests);
  UPDATE_AddRegionAt(&digests, 0, Number(argv[5]), Number(argv[6]));
  const char* digest_mode = getenv("FLASH_PROBE_DIGEST");
  const bool digest = digest_mode == nullptr || strcmp(digest_mode, "none") != 0;
  if (digest) UPDATE_DigestPackageFile(argv[3], nullptr, &digests);
  UPDATE_OpenLog();
  int result = UPDATE_WriteFlash(argv[2], argv[3], 0x800000, Number(argv[4]), Number(argv[5]),
                                 Number(argv[6]), Number(argv[7]), UPDATE_RegionDigest(&digests, 0), versions,
                                 pause);
  UPDATE_CloseLog();
  printf("result=%d\n", result);
  return 0;
}
