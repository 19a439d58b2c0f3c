// Refreshing boot loader environment variables under the environment lock.
#pragma once

// Sets one variable in the boot environment and stores it. Returns 0 in every case.
int UPDATE_SetBootEnv(const char* name, const char* value);
// Refreshes the memory layout variables for the installed firmware. Returns 1.
int UPDATE_RefreshEnv();

// One request to the nvram driver (1088 bytes): NUL-terminated name and value, every
// other byte zero.
struct NvramRecord {
  char Name[64];
  char Value[1024];
};
// Passes record to the nvram driver "/dev/hal_nvram". Returns 0, or -1 when the device
// cannot be opened or refuses the request.
int SetEnvToFlash(NvramRecord* record);
