// Placeholder until the transports land: no package can be fetched.
#include "package/transport.h"

int UPDATE_GetPackageHead(int, const char*, const char*, const char*, const char*, const char*, char*, char*) {
  return -1;
}
int UPDATE_GetPackage(int, const char*, const char*, const char*, const char*, const char*) { return -1; }
