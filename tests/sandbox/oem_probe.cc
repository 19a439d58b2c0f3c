// Runs the OEM customization and language operations inside a sandbox, with the log
// open at /var/log/update.log. OEM_NVRAM=FILE (not empty) makes the nvram queries list
// FILE instead of /proc/nvram. One operation per call; each prints its result:
//   oem_probe custom ARCHIVE       UPDATE_LoadCustom
//   oem_probe check ARCHIVE        UPDATE_CheckCustomArchive (result and reason)
//   oem_probe manu FILE            UPDATE_LoadManuInfo
//   oem_probe adapt SOURCE OUTPUT  UPDATE_AdaptManuInfo
//   oem_probe cfg FILE             UPDATE_LoadCfgInfo
//   oem_probe logo NAME | res NAME UPDATE_LoadLogoFile / UPDATE_LoadResFile
//   oem_probe caps                 UPDATE_ReadLanguageCaps: "rc default w0,w1,w2,w3"
//   oem_probe language             UPDATE_LoadLanguage
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

#include "base/paths.h"
#include "install/custom_archive.h"
#include "install/language_config.h"
#include "install/oem_custom.h"

namespace {

int Run(int argc, char** argv) {
  const char* op = argv[1];
  const char* arg = argc > 2 ? argv[2] : "";
  const char* given = getenv("OEM_NVRAM");
  const char* listing = given != nullptr && given[0] != '\0' ? given : PATH_NVRAM;
  if (strcmp(op, "custom") == 0) return UPDATE_LoadCustom(arg, listing);
  if (strcmp(op, "manu") == 0) return UPDATE_LoadManuInfo(arg, listing);
  if (strcmp(op, "adapt") == 0 && argc == 4) return UPDATE_AdaptManuInfo(arg, argv[3], listing);
  if (strcmp(op, "cfg") == 0) return UPDATE_LoadCfgInfo(arg);
  if (strcmp(op, "logo") == 0) return UPDATE_LoadLogoFile(arg);
  if (strcmp(op, "res") == 0) return UPDATE_LoadResFile(arg);
  if (strcmp(op, "check") == 0) {
    const char* reason = "";
    int r = UPDATE_CheckCustomArchive(arg, &reason);
    if (r != 0) printf("%s\n", reason);
    return r;
  }
  if (strcmp(op, "caps") == 0) {
    uint32_t set[4] = {7, 7, 7, 7};
    uint8_t def = 7;
    int r = UPDATE_ReadLanguageCaps(set, &def);
    printf("caps %d %u %u,%u,%u,%u\n", r, static_cast<unsigned>(def), set[0], set[1], set[2], set[3]);
    return r;
  }
  if (strcmp(op, "language") == 0) {
    UPDATE_LoadLanguage();
    return 0;
  }
  fprintf(stderr, "unknown operation\n");
  return 99;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  UPDATE_OpenLog();
  int r = Run(argc, argv);
  UPDATE_CloseLog();
  printf("result %d\n", r);
  return 0;
}
