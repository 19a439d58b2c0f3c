/*
 * Opens the boot environment's storage by handle and runs a load, edit and save cycle over an
 * image held in an EnvContext. The MI_FLASH_ functions manage the slots, while the _MW_VO_
 * functions turn their result codes into 1 or 0 and keep the current handle and image in the
 * context. Init has to succeed before get, set or save does anything. A set changes memory alone,
 * so it reaches flash only through a later save. The overloads without a context run the same code
 * on ENV_Process().
 */
#include "flash/env_access.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void Say(const char* text) {
  printf("%s\n", text);
  fflush(stdout);
}

// format must take a string and then an int. The callers pass fixed numbers, so the printed line
// is part of the message text and does not follow the source.
void SayAt(const char* format, const char* function, int line) {
  printf(format, function, line);
  fflush(stdout);
}

}  // namespace

int MI_FLASH_Init(const MiFlashInitParams*) { return ENV_OK; }

int MI_FLASH_DeInit(EnvContext& env) {
  for (int i = 0; i < ENV_HANDLE_SLOTS; ++i) {
    if (ENV_HandleValid(env, i)) MI_FLASH_Close(env, i);
  }
  return ENV_OK;
}

int MI_FLASH_Open(EnvContext& env, MiFlashOpenParams* params, int* handle) {
  if (params == nullptr) return ENV_MISSING;
  if (params->Size == 0 || params->Size > 12) params->Size = 12;
  if (handle == nullptr) return ENV_BAD_HANDLE;
  uint32_t kind = STORAGE_EMMC;
  ENV_ReadStorageKind(env.System.Paths, &kind);
  // Filled in before the kind is judged, so the caller learns the kind even when the open is
  // refused.
  params->Kind = kind;
  *handle = ENV_NO_HANDLE;
  if (kind == STORAGE_NAND) {
    // One scan serves the whole context: closing does not reset Scanned, so a reopen uses the same
    // table.
    if (!env.Scanned) {
      UBI_ScanDevices(env.System.Paths, &env.Table);
      env.Scanned = true;
    }
    // The kind doubles as slot index and handle value, so NAND can be open once per context.
    EnvHandle* slot = ENV_HandleSlot(env, STORAGE_NAND);
    if (slot->Open == 1) return ENV_BAD_HANDLE;
    // Wipes Loaded and the copy offsets of an earlier opening, so a store needs a fresh load
    // first.
    memset(slot, 0, sizeof(*slot));
    slot->Kind = STORAGE_NAND;
    slot->Context = &env.Table;
    slot->Open = 1;
    *handle = STORAGE_NAND;
    return ENV_OK;
  }
  if (kind == STORAGE_EMMC) return ENV_NOT_SUPPORTED;
  return ENV_OK;
}

int MI_FLASH_Close(EnvContext& env, int handle) {
  if (!ENV_HandleValid(env, handle)) return ENV_BAD_HANDLE;
  EnvHandle* slot = ENV_HandleSlot(env, handle);
  slot->Open = 0;
  slot->Loaded = 0;
  return ENV_OK;
}

void _MW_FLASH_GetType(EnvContext& env, uint32_t* kind) {
  if (kind == nullptr) {
    Say("peType is null");
    return;
  }
  // Only a recognised kind ends the search here; after an unrecognised one the command line is
  // read again on the next call.
  if (env.CachedKind != STORAGE_UNKNOWN) {
    *kind = env.CachedKind;
    return;
  }
  // Zero-filled, and the read below takes at most 1023 bytes, so the text always ends in a NUL for
  // strstr.
  char* buf = static_cast<char*>(calloc(1, 1024));
  if (buf == nullptr) {
    Say("buf is null");
    return;
  }
  int fd = open(env.System.Paths.CmdLine, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Say("open /proc/cmdline fail!");
  } else if (read(fd, buf, 1023) < 0) {
    Say("read /proc/cmdline fail!");
  } else if (const char* match = strstr(buf, "ENV="); match == nullptr) {
    Say("none ENV_CFG_PREFIX in PROC_CMD_LINE!");
  } else if (const char* value = match + 4; *value == '\0') {
    Say("PROC_CMD_LINE format wrong!");
  } else {
    uint32_t found = STORAGE_UNKNOWN;
    // Only the prefix is compared, so text after the kind does not matter: "ENV=NAND quiet" gives
    // STORAGE_NAND.
    if (strncmp(value, "EMMC", 4) == 0) {
      found = STORAGE_EMMC;
    } else if (strncmp(value, "SERIAL", 6) == 0) {
      found = STORAGE_SERIAL;
    } else if (strncmp(value, "NAND", 4) == 0) {
      found = STORAGE_NAND;
    }
    env.CachedKind = found;
    *kind = found;
  }
  if (fd >= 0) close(fd);
  free(buf);
}

int _MW_VO_InitFlash(EnvContext& env) {
  MiFlashInitParams init = {};
  init.Size = sizeof(init);
  if (MI_FLASH_Init(&init) != ENV_OK) {
    SayAt("error init flash %s,line=%d\n", "_MW_VO_InitFlash", 113);
    return 0;
  }
  uint32_t kind = STORAGE_UNKNOWN;
  _MW_FLASH_GetType(env, &kind);
  printf(" _MW_FLASH_GetType %s,line=%d eType is %d\n", "_MW_VO_InitFlash", 117,
         static_cast<int>(kind));
  fflush(stdout);
  // Only a warning: MI_FLASH_Open reads the kind for itself and decides whether to go on.
  if (kind != STORAGE_SERIAL && kind != STORAGE_NAND && kind != STORAGE_EMMC) {
    Say("Warning: unknown flash type!!!");
  }
  MiFlashOpenParams open_params = {};
  open_params.Size = sizeof(open_params);
  int handle = ENV_NO_HANDLE;
  // A second init while the NAND slot is open fails here, before Current and Image are touched, so
  // the running session survives.
  if (MI_FLASH_Open(env, &open_params, &handle) != ENV_OK) {
    SayAt("error open flash handle %s,line=%d\n", "_MW_VO_InitFlash", 138);
    return 0;
  }
  env.Current = handle;
  memset(env.Image, 0, sizeof(env.Image));
  // Serial NOR gets this far, because its open succeeds with handle -1; the load then rejects that
  // handle and init returns 0.
  if (MI_FLASH_LoadEnv(env, env.Current, kind, env.Image) != ENV_OK) {
    SayAt("error load flash %s,line=%d\n", "_MW_VO_InitFlash", 160);
    // A failed load counts as no initialisation: the image holds unchecked data, and a
    // set and save from it would overwrite a good backup copy.
    MI_FLASH_Close(env, env.Current);
    env.Current = ENV_NO_HANDLE;
    return 0;
  }
  return 1;
}

// Answers from the image without reading flash, so it also sees values set but not yet saved. An
// absent variable returns 0 without a message.
int _MW_VO_GetEnv(EnvContext& env, const char* name, char* value) {
  if (env.Current == ENV_NO_HANDLE) {
    Say("Need To Init Flash First");
    return 0;
  }
  return MI_FLASH_GetEnv(env, env.Current, env.Image, name, value) == ENV_OK ? 1 : 0;
}

int _MW_VO_SetEnv(EnvContext& env, const char* name, const char* value) {
  // A null name or value gives the same message as a missing init.
  if (name == nullptr || value == nullptr || env.Current == ENV_NO_HANDLE) {
    Say("Need To Init Flash First");
    return 0;
  }
  if (MI_FLASH_SetEnv(env, env.Current, env.Image, name, value) != ENV_OK) {
    SayAt("error set env var flash %s,line=%d\n", "_MW_VO_SetEnv", 205);
    return 0;
  }
  return 1;
}

int _MW_VO_SaveEnv(EnvContext& env) {
  if (env.Current == ENV_NO_HANDLE) {
    Say("Need To Init Flash First");
    return 0;
  }
  uint32_t kind = STORAGE_UNKNOWN;
  _MW_FLASH_GetType(env, &kind);
  // The store tries both copies and fails if either write fails, so a 0 here can still mean that
  // one copy is new. The handle stays open, so the save can be repeated.
  if (MI_FLASH_StoreEnv(env, env.Current, kind, env.Image) != ENV_OK) {
    SayAt("error store env flash %s,line=%d\n", "_MW_VO_SaveEnv", 180);
    return 0;
  }
  return 1;
}

int _MW_VO_DeinitFlash(EnvContext& env) {
  if (env.Current == ENV_NO_HANDLE) {
    Say("Need To Init Flash First");
    return 0;
  }
  MI_FLASH_Close(env, env.Current);
  env.Current = ENV_NO_HANDLE;
  // Also closes slots opened directly through MI_FLASH_Open on this context.
  MI_FLASH_DeInit(env);
  return 1;
}

// The process's own context.

int MI_FLASH_DeInit() { return MI_FLASH_DeInit(ENV_Process()); }

int MI_FLASH_Open(MiFlashOpenParams* params, int* handle) {
  return MI_FLASH_Open(ENV_Process(), params, handle);
}

// Closing the facade's handle this way leaves Current set, so later facade calls get past their
// own check and fail on the closed slot instead.
int MI_FLASH_Close(int handle) { return MI_FLASH_Close(ENV_Process(), handle); }

void _MW_FLASH_GetType(uint32_t* kind) { _MW_FLASH_GetType(ENV_Process(), kind); }

// Shares its slots with the MI_FLASH_ overloads above, so a NAND handle already opened through
// them makes this init fail.
int _MW_VO_InitFlash() { return _MW_VO_InitFlash(ENV_Process()); }

int _MW_VO_GetEnv(const char* name, char* value) {
  return _MW_VO_GetEnv(ENV_Process(), name, value);
}

int _MW_VO_SetEnv(const char* name, const char* value) {
  return _MW_VO_SetEnv(ENV_Process(), name, value);
}

int _MW_VO_SaveEnv() { return _MW_VO_SaveEnv(ENV_Process()); }

int _MW_VO_DeinitFlash() { return _MW_VO_DeinitFlash(ENV_Process()); }
