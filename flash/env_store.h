// The boot loader's environment image and its two copies at the end of the UBI volume
// "MPOOL". Image layout (same in memory and in flash): a little-endian CRC-32 of the
// data area, then the data area: NUL-terminated "name=value" records ending with an
// empty record. Nothing here prints; every operation returns one of the codes below.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>

#include "flash/storage_discovery.h"

constexpr size_t ENV_IMAGE_SIZE = 65536;
constexpr size_t ENV_DATA_OFFSET = 4;
constexpr size_t ENV_DATA_SIZE = ENV_IMAGE_SIZE - ENV_DATA_OFFSET;
// Longest record (name, "=", value) that is read, set or returned; with its NUL it fills
// the 2048-byte value buffers of the callers.
constexpr size_t ENV_MAX_RECORD = 2047;

// Result codes of the store and the access layer.
enum EnvResult {
  ENV_OK = 0,
  ENV_FAILED = 3,         // I/O error, checksum mismatch, variable not found, no room
  ENV_NOT_AVAILABLE = 5,  // serial NOR has no backing store
  ENV_NOT_SUPPORTED = 6,  // eMMC
  ENV_BAD_HANDLE = 7,     // invalid or already open handle, or missing output place
  ENV_MISSING = 8,        // missing image or argument
};

constexpr int ENV_NO_HANDLE = -1;
constexpr int ENV_HANDLE_SLOTS = 3;

struct EnvContext;  // flash/env_context.h

// One slot per storage kind; only the NAND slot is ever opened (see env_access.h).
struct EnvHandle {
  uint8_t Open;
  uint32_t Kind;
  UbiDeviceTable* Context;
  // Copy offsets in the volume, set only by a successful load of this opening. A store
  // needs them, so nothing is ever written after a failed or missing load.
  uint8_t Loaded;
  uint64_t PrimaryOffset;
  uint64_t BackupOffset;
  uint32_t LebSize;
  char Node[PATH_MAX];  // the volume's node
};

// The context's slot of a handle, or nullptr when the handle is out of range.
EnvHandle* ENV_HandleSlot(EnvContext& env, int handle);
// True when the handle is in range and its slot in the context is open.
bool ENV_HandleValid(EnvContext& env, int handle);

// Continues a CRC-32 (IEEE 802.3, zlib's crc32) from previous over data; start from 0.
uint32_t ENV_Crc32(uint32_t previous, const uint8_t* data, size_t length);
// True when the image's checksum field equals the CRC-32 of its data area.
bool ENV_ImageConsistent(const uint8_t* image);

// Each operation comes in two forms: on a context, and on the process's own context
// (ENV_Process()).

// Fills the 65536-byte image from the primary copy and checks it. Only the handle's kind
// counts. Returns 0; 3 on I/O error, missing volume or checksum mismatch (the image then
// holds what was read); 5 serial NOR; 6 eMMC; 7 invalid handle; 8 missing image.
int MI_FLASH_LoadEnv(EnvContext& env, int handle, uint32_t kind, uint8_t* image);
int MI_FLASH_LoadEnv(int handle, uint32_t kind, uint8_t* image);
// Writes a consistent image to the primary, then the backup copy, each with an atomic
// erase-block change. Returns 0 when both were written; 3 when the image is inconsistent
// (nothing written), no successful load preceded it, or a write failed; 5, 6, 7, 8 as
// for the load. The kind argument is ignored.
int MI_FLASH_StoreEnv(EnvContext& env, int handle, uint32_t kind, const uint8_t* image);
int MI_FLASH_StoreEnv(int handle, uint32_t kind, const uint8_t* image);
// Copies the value of the variable and its NUL into value (room for 2048 bytes). The
// name must equal a record's whole name (the text before its first "="). Returns 0; 3
// when absent (a name with "=" always is) or longer than 2047 characters (value
// untouched); 7; 8.
int MI_FLASH_GetEnv(EnvContext& env, int handle, const uint8_t* image, const char* name,
                    char* value);
int MI_FLASH_GetEnv(int handle, const uint8_t* image, const char* name, char* value);
// Sets the variable, moving it to the end, and recomputes the checksum. Returns 0; 7; 8
// for a missing image, name or value; 3 with the image untouched for an empty name, a
// name with "=", or a record longer than 2047 characters; 3 with checksum 0 (refused by
// the store) when the record does not fit.
int MI_FLASH_SetEnv(EnvContext& env, int handle, uint8_t* image, const char* name,
                    const char* value);
int MI_FLASH_SetEnv(int handle, uint8_t* image, const char* name, const char* value);

// How a block change is announced before the block is written. The product asks UBI
// for an atomic change (UBI_IOCEBCH); tests on plain files, and tests that stop the
// process mid-store, pass their own in the context's system. Returns 0 or -1.
using EnvLebChangeFn = int (*)(int fd, uint32_t block, uint32_t bytes);
int ENV_UbiLebChange(int fd, uint32_t block, uint32_t bytes);

// Writes len bytes at volume offset pos of the node, one logical erase block at a time:
// read the block, patch it, announce an atomic change of the block with change, write it
// whole. Returns 0 or -1.
int ENV_WriteVolume(const char* node, uint64_t pos, const uint8_t* data, size_t len,
                    uint32_t leb_size, EnvLebChangeFn change);
