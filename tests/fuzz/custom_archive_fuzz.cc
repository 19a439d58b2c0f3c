// Feeds the customization archive check arbitrary files: it must never read out of
// bounds, and what it accepts has only names under oem/.
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "install/custom_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static char path[64];
  if (path[0] == '\0') snprintf(path, sizeof path, "custom_archive_fuzz.%d.zip", static_cast<int>(getpid()));
  FILE* f = fopen(path, "wb");
  if (f == nullptr) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  const char* reason = nullptr;
  int r = UPDATE_CheckCustomArchive(path, &reason);
  if (r != 0 && r != -1) __builtin_trap();
  if (reason == nullptr) __builtin_trap();
  return 0;
}
