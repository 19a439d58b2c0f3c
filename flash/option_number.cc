#include "flash/option_number.h"

#include <cerrno>
#include <cstdlib>

// Stricter than reading any text as a number: an offset or length that is mistyped must
// stop the tool instead of silently becoming 0 and placing an image at the wrong spot.
int FLASH_ParseOptionNumber(const char* text, uint32_t* value) {
  if (text == nullptr) return -1;
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  if (*p < '0' || *p > '9') return -1;  // empty, signed or not a number at all
  errno = 0;
  char* end = nullptr;
  unsigned long long parsed = strtoull(p, &end, 0);
  if (errno != 0 || end == p || *end != '\0' || parsed > 0xFFFFFFFFull) return -1;
  *value = static_cast<uint32_t>(parsed);
  return 0;
}
