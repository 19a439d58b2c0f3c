// Is a package valid for this board and newer than what runs?
#pragma once

#include <cstdint>

// Process-wide version texts (128 characters + NUL), written by UPDATE_CheckValid.
extern char PackagePubVersion[129];
extern char InstalledPubVersion[129];
extern char InstalledInnerVersion[129];

// 0 install, -2 read failure or not newer, -3 board not compatible. Splits head and
// compat in place; writes *expected_crc only when the head has its fourth field.
int UPDATE_CheckValid(int force, char* head, char* compat, uint32_t* expected_crc);
