// Numeric option values of the flash applets.
#pragma once

#include <cstdint>

// Reads text as an unsigned 32-bit number in automatic base (decimal, "0x" hexadecimal,
// leading "0" octal). Returns 0 and sets *value, or -1 when the text is empty, has
// anything after the digits, is negative or does not fit 32 bits (*value unchanged).
int FLASH_ParseOptionNumber(const char* text, uint32_t* value);
