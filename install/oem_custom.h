// OEM customization data from the package: manufacturing and configuration information,
// boot logo and resource archive, handed to the device's own storage utilities.
#pragma once

#include <cstdint>

#include "base/paths.h"

constexpr const char* OEM_LOGO_NAME = "bootlogo_non.gz";
constexpr const char* OEM_RES_NAME = "res.zip";

// Whether "oem/" members that take unpacked_bytes unpacked (CustomArchiveMembers'
// OemBytes) may be unpacked from an archive of archive_bytes into /tmp with free_bytes
// free: unpacked_bytes at most CUSTOM_UNPACKED_LIMIT, and unpacked_bytes plus
// archive_bytes at most free_bytes. Returns 0, or -1 with the reason in *reason.
int UPDATE_CustomArchiveRoom(uint64_t unpacked_bytes, uint64_t archive_bytes, uint64_t free_bytes,
                             const char** reason);

// Checks the archive, unpacks its "oem/" members under /tmp/oem (other harmless members
// stay in the archive) and loads each piece that it holds. Returns 0 (failures of single
// pieces are logged only; also for an archive with nothing under "oem/"), -1 when the
// archive is refused by the safety check or is too large to unpack into /tmp
// (UPDATE_CustomArchiveRoom with the free space of /tmp; nothing is unpacked), or the
// unpack command's non-zero status (what it unpacked is removed).
// nvram_listing: see UPDATE_AdaptManuInfo.
int UPDATE_LoadCustom(const char* archive, const char* nvram_listing = PATH_NVRAM);

// Merges the device's values into the manufacturing file and loads the result.
// Returns 0 (also when the file does not exist), -1 when the merge failed, or the
// loader command's non-zero status.
int UPDATE_LoadManuInfo(const char* file, const char* nvram_listing = PATH_NVRAM);

// Copies source to output line by line, replacing the lines whose key begins with
// DEVICE_SERIAL_NUMBER, MAC_ADDRESS or BOARD_SERIAL_NUMBER by the first line the
// device's nvram listing prints for that key. Returns 0, or -1 when the source cannot be
// opened or the output cannot be created or written. The listing is "/proc/nvram" on the
// device; tests pass a file of their own.
int UPDATE_AdaptManuInfo(const char* source, const char* output,
                         const char* nvram_listing = PATH_NVRAM);

// Loads a configuration information file. Returns 0 (also when the file does not
// exist), or the loader command's non-zero status.
int UPDATE_LoadCfgInfo(const char* file);

// Moves /tmp/oem/<name> to /tmp and writes it with the flash tool. Returns 0 (also when
// the file does not exist), or the write command's non-zero status.
int UPDATE_LoadLogoFile(const char* name);

// Packs /tmp/oem/<name> into a fresh /tmp/res_compress.tar.gz and writes that with the flash
// tool. Returns 0 (also when the file does not exist), or the write command's status.
int UPDATE_LoadResFile(const char* name);
