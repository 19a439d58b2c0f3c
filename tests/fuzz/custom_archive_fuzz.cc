// Feeds the customization archive check arbitrary bytes: every read stays within the
// archive and the result is 0 or -1 with a reason.
#include <cstdint>

#include "install/custom_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* reason = nullptr;
  int r = UPDATE_CheckCustomArchiveData(data, size, &reason);
  if ((r != 0 && r != -1) || reason == nullptr) __builtin_trap();
  return 0;
}
