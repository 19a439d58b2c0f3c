#include "package/env_refresh_policy.h"

#include <cstring>

#include "base/log.h"

int UPDATE_NeedEnvRefresh(const char* package_pub) {
  // Positions 3 and 4 hold the major value; a text shorter than that reads as NUL there.
  char major[3] = {};
  const size_t len = strnlen(package_pub, 128);
  for (size_t i = 0; i < 2; ++i) major[i] = 3 + i < len ? package_pub[3 + i] : '\0';
  if (strncmp(major, "05", 2) >= 0) return 0;
  UPDATE_LOG("need to refresh env\n");
  return 1;
}
