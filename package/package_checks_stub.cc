// Placeholder until the package checks land.
#include "package/package_checks.h"

int UPDATE_IsRamFs(const char*) { return 0; }
int UPDATE_NeedRamCopy(const char*) { return 1; }
int UPDATE_GetPackageDir(const char*, char* dir, unsigned long size) {
  if (size > 0) dir[0] = '\0';
  return -1;
}
int UPDATE_NeedEnvRefresh() { return 0; }
