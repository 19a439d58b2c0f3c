// Placeholder until the boot environment store lands.
#include <cstdio>

#include "flash/boot_env_refresh.h"

// Stores nothing: both environment calls only report success, 0 and 1 respectively, while
// SetEnvToFlash returns -1 for every record.
int UPDATE_SetBootEnv(const char* name, const char*) {
  fprintf(stderr, "update: boot environment store not built yet (%s not set)\n", name);
  return 0;
}
int UPDATE_RefreshEnv() { return 1; }
int SetEnvToFlash(NvramRecord* record) {
  fprintf(stderr, "update: nvram driver not built yet (%s not set)\n", record->Name);
  return -1;
}
