// Is a package valid for this board and newer than what runs?
#pragma once

#include <cstdint>

#include "package/package_reader.h"

// Process-wide version texts (128 characters + NUL), written by UPDATE_CheckValid.
extern char PackagePubVersion[129];
extern char InstalledPubVersion[129];
extern char InstalledInnerVersion[129];

// 0 install, -2 read failure or not newer, -3 board not compatible. Splits head (256-byte
// region plus its NUL) and compat (1792-byte region) in place; writes *expected_crc only when the head
// has its fourth field. Reads "/.version" and the board type of this device.
int UPDATE_CheckValid(int force, HeadBuffer& head, char* compat, uint32_t* expected_crc);
// Same, with the version file at version_path and, when board_type is not nullptr, that
// board type instead of the device's (tests and the fuzzers).
int UPDATE_CheckValidFrom(int force, HeadBuffer& head, char* compat, uint32_t* expected_crc,
                          const char* version_path, const char* board_type);
