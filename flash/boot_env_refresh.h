// Refreshing boot loader environment variables under the environment lock. Each
// operation works on the process's own environment context unless given another.
#pragma once

#include "flash/env_context.h"

// Sets one variable in the boot environment and stores it: one whole initialise, get,
// set, save, get, close cycle of the facade under the environment lock, printing the
// value before and after. Returns 0 when the value was set and both copies were stored,
// -1 otherwise (the facade has printed why). The lock is the context's.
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
// Runs "ubiattach /dev/ubi_ctrl -m 9 -d 2" (result ignored), then UPDATE_SetBootEnv for
// "E_LX_MEM_LEN", "MS_MEM", "E_EMAC_MEM_ADR" and "bootargs" with the layout's values.
// Layout 4 is also the worker's own refresh. Returns 0, or -1 for an unknown layout or
// when a variable was not stored (the others are still written).
int UPDATE_WriteEnvLayout(int layout, EnvContext& env = ENV_Process());
