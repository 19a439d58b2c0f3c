// Handle-based access to the boot environment (MI_FLASH_) and the facade over one
// process-wide handle and image (_MW_VO_). Only NAND has a backing store; serial NOR and
// eMMC are recognised and refused. No locking: callers serialise whole sequences.
// Each operation comes in two forms: on a context, and on the process's own context
// (ENV_Process()), whose handle and image the facade is by definition.
#pragma once

#include <cstdint>

#include "flash/env_context.h"
#include "flash/env_store.h"

// Initialise record: 8 bytes, the first field holds its size.
struct MiFlashInitParams {
  uint16_t Size;
  uint8_t Reserved[6];
};
// Open record: its size, then the storage kind that MI_FLASH_Open fills in.
struct MiFlashOpenParams {
  uint16_t Size;
  uint16_t Reserved;
  uint32_t Kind;
};

// Nothing to prepare. Returns 0.
int MI_FLASH_Init(const MiFlashInitParams* params);
// Closes every open handle. Returns 0.
int MI_FLASH_DeInit(EnvContext& env);
int MI_FLASH_DeInit();
// Reads the storage kind (starting from eMMC) into params and, for NAND, hands out the
// NAND slot (scanning UBI on the first open of the context). Returns 0 (for serial NOR
// and unknown kinds with *handle = -1); 6 eMMC; 7 missing handle place or slot already
// open; 8 missing record. The record's size is clamped to 12 (0 counts as 12).
int MI_FLASH_Open(EnvContext& env, MiFlashOpenParams* params, int* handle);
int MI_FLASH_Open(MiFlashOpenParams* params, int* handle);
// Clears the handle's open flag. Returns 0, or 7 for an invalid handle.
int MI_FLASH_Close(EnvContext& env, int handle);
int MI_FLASH_Close(int handle);

// Sets *kind from the kernel command line, caching a kind of 0, 1 or 2 for the life of
// the context (of the process for its own); prints the reason and leaves *kind unchanged
// when it cannot be read.
void _MW_FLASH_GetType(EnvContext& env, uint32_t* kind);
void _MW_FLASH_GetType(uint32_t* kind);

// The facade: each returns 1 on success, 0 on failure, printing the failure on stdout.
// Opens the handle and loads the environment. A failed load closes the handle again, so
// the later calls print "Need To Init Flash First" and nothing is stored.
int _MW_VO_InitFlash(EnvContext& env);
int _MW_VO_InitFlash();
// Copies the variable's value into value (room for 2048 bytes).
int _MW_VO_GetEnv(EnvContext& env, const char* name, char* value);
int _MW_VO_GetEnv(const char* name, char* value);
// Sets the variable in the in-memory image.
int _MW_VO_SetEnv(EnvContext& env, const char* name, const char* value);
int _MW_VO_SetEnv(const char* name, const char* value);
// Stores the in-memory image to both copies.
int _MW_VO_SaveEnv(EnvContext& env);
int _MW_VO_SaveEnv();
// Closes the handle.
int _MW_VO_DeinitFlash(EnvContext& env);
int _MW_VO_DeinitFlash();
