// Refreshing boot loader environment variables under the environment lock.
#pragma once

// Sets one variable in the boot environment and stores it. Returns 0 in every case.
int UPDATE_SetBootEnv(const char* name, const char* value);
// Refreshes the memory layout variables for the installed firmware. Returns 1.
int UPDATE_RefreshEnv();
