// Placeholder until the validity check lands: nothing is valid.
#include "package/validity.h"

char PackagePubVersion[129];
char InstalledPubVersion[129];
char InstalledInnerVersion[129];

int UPDATE_CheckValid(int, char*, char*, uint32_t*) { return -2; }
