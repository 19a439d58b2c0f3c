// Is a package valid for this board and newer than what runs?
#pragma once

#include <cstdint>

#include "package/package_reader.h"

// The version texts a check found (128 characters + NUL each): the package's public
// version and the installed public and inner versions. The job carries them to the flash
// writer and the boot environment refresh.
struct VersionTexts {
  char PackagePub[129];
  char InstalledPub[129];
  char InstalledInner[129];
};

// 0 install, -2 read failure or not newer, -3 board not compatible. Splits head (256-byte
// region plus its NUL) and compat (1792-byte region) in place; writes *expected_crc only
// when the head has its fourth field. Reads "/.version" and the board type of this device.
// Fills the installed versions once the version file was read, and the package's public
// version after that; what it does not reach stays as it was.
int UPDATE_CheckValid(int force, HeadBuffer& head, char* compat, uint32_t* expected_crc, VersionTexts* versions);
// Same, with the version file at version_path and, when board_type is not nullptr, that
// board type instead of the device's (tests and the fuzzers).
int UPDATE_CheckValidFrom(int force, HeadBuffer& head, char* compat, uint32_t* expected_crc,
                          const char* version_path, const char* board_type, VersionTexts* versions);
