// Refreshing boot loader environment variables under the environment lock. Each
// operation works on the process's own environment context unless given another.
#pragma once

#include "flash/env_context.h"

// One variable of the boot environment and its new value.
struct EnvSetting {
  const char* Name;
  const char* Value;
};
// Most variables one UPDATE_SetBootEnvs call sets.
constexpr int MAX_ENV_SETTINGS = 8;

// Sets the variables in the boot environment, all or nothing: one initialise, set,
// save, close cycle of the facade under the environment lock (the context's), in which
// every variable is set in the one in-memory image first and the image is stored in both
// copies only when all of them were set. Prints each variable's value before ("the get
// env name:") and after the cycle ("the set env name:"; the old value when a set failed
// and nothing was stored). Returns 0 when every value was set and both copies were stored; -1 otherwise
// (the facade has printed why): nothing was stored unless the write of a copy failed.
int UPDATE_SetBootEnvs(const EnvSetting* settings, int count, EnvContext& env = ENV_Process());
// UPDATE_SetBootEnvs for one variable.
int UPDATE_SetBootEnv(const char* name, const char* value, EnvContext& env = ENV_Process());
// Refreshes the memory layout variables that the installed inner version and the
// package's public version call for. Returns 1 when they were stored or none was due, 0
// when one of them could not be stored (the others are still written).
int UPDATE_RefreshEnv(const char* installed_inner, const char* package_pub,
                      EnvContext& env = ENV_Process());

// The values one memory layout writes, by variable.
struct EnvLayout {
  const char* LxMemLen;    // "E_LX_MEM_LEN"
  const char* EmacMemAdr;  // "E_EMAC_MEM_ADR"
  const char* MsMem;       // "MS_MEM"
  const char* Bootargs;    // "bootargs"
};
// Layout 1 to 5, or nullptr for any other number.
const EnvLayout* UPDATE_EnvLayout(int layout);
// The layout the installed inner version and the package's public version call for:
// 1 to 5, or 0 when nothing is to be written.
int UPDATE_ChooseEnvLayout(const char* installed_inner, const char* package_pub);
// Runs "ubiattach /dev/ubi_ctrl -m 9 -d 2" (result ignored), then sets "E_LX_MEM_LEN",
// "MS_MEM", "E_EMAC_MEM_ADR" and "bootargs", in this order, to the layout's values in
// one UPDATE_SetBootEnvs cycle: a layout is stored whole or not at all, so the boot
// loader never finds new memory settings beside old boot arguments. Layout 4 is also
// the worker's own refresh. Returns 0, or -1 for an unknown layout or when the layout
// was not stored.
int UPDATE_WriteEnvLayout(int layout, EnvContext& env = ENV_Process());
