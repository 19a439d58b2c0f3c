#include <cstdio>

#include "flash/flash_tools.h"

// Not built yet: both applets refuse to run rather than pretend to have written flash.
int flashcp_main(int, char**) {
  fprintf(stderr, "update: flashcp is not built yet\n");
  return 1;
}

int flash_eraseall_main(int, char**) {
  fprintf(stderr, "update: flash_eraseall is not built yet\n");
  return 1;
}
