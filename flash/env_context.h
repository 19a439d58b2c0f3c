// The boot environment layer's context, passed to its operations: the outside world the
// layer touches (its paths and the way a block change is announced) and everything it
// remembers between calls. The product runs on the one process instance over the real
// system; tests build their own on a fake tree.
#pragma once

#include <pthread.h>

#include <cstdint>

#include "flash/env_store.h"
#include "flash/storage_discovery.h"

struct EnvSystem {
  EnvPaths Paths;
  EnvLebChangeFn LebChange;
};
// The recorder's own: the fixed paths and UBI's atomic block change.
inline constexpr EnvSystem ENV_REAL_SYSTEM = {ENV_REAL_PATHS, ENV_UbiLebChange};

struct EnvContext {
  explicit EnvContext(const EnvSystem& system) : System(system) {}
  EnvContext(const EnvContext&) = delete;
  EnvContext& operator=(const EnvContext&) = delete;

  const EnvSystem System;
  // The handle slots, one per storage kind.
  EnvHandle Slots[ENV_HANDLE_SLOTS] = {};
  // The UBI device table, filled by the first NAND open of this context.
  UbiDeviceTable Table = {};
  bool Scanned = false;
  // The environment volume recorded by the last load.
  UbiEnvVolume EnvVolume = {};
  // The storage kind found by _MW_FLASH_GetType; 0, 1 and 2 stay for the context's life.
  uint32_t CachedKind = STORAGE_UNKNOWN;
  // The facade's handle and image, and the lock held through one whole facade cycle.
  int Current = ENV_NO_HANDLE;
  uint8_t Image[ENV_IMAGE_SIZE] = {};
  pthread_mutex_t Lock = PTHREAD_MUTEX_INITIALIZER;
};

// The process's own context over ENV_REAL_SYSTEM, made on first use.
EnvContext& ENV_Process();
