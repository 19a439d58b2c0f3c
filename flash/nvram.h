// One value for the board's nvram driver behind "/dev/hal_nvram".
#pragma once

// The driver's record: both fields NUL-terminated text, all other bytes zero.
struct NvramRecord {
  char Name[64];
  char Value[1024];
};
static_assert(sizeof(NvramRecord) == 1088, "the driver takes a 1088-byte record");

constexpr unsigned long NVRAM_SET_REQUEST = 0x40615;

// Hands the record to the driver with its set request. Returns 0, or -1 (printed on
// stdout) when the device cannot be opened or the request fails.
int SetEnvToFlash(const NvramRecord* record);
