// Placeholder until the package reader lands: every read fails clearly.
#include <cstdio>
#include <cstdlib>

#include "package/package_reader.h"

int UPDATE_ReadPackageHead(const char*, char*, char*) { return -1; }
SubImageTable* UPDATE_ReadSubImages(const char*) { return nullptr; }
// The entries go first, since the table holds the only pointer to them here; a null table is
// accepted.
void UPDATE_FreeSubImages(SubImageTable* table) {
  if (table != nullptr) free(table->Entries);
  free(table);
}
int UPDATE_CheckPackageCrc(uint32_t, const char*) { return -1; }
int UPDATE_CountPackageCrc(int, uint32_t*) { return -1; }
// Hands the running value back unchanged, so a chain of steps ends on its starting value.
uint32_t UPDATE_PackageCrcStep(const uint8_t*, uint64_t, uint32_t crc) { return crc; }
int UPDATE_UnpackSubImage(const char*, int64_t, int64_t, const char*) { return -1; }
