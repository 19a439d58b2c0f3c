#include "flash/env_context.h"

EnvContext& ENV_Process() {
  // Made on first use: no other static's initialisation order matters, and it stays in
  // zero-filled memory rather than in the program file.
  static EnvContext process(ENV_REAL_SYSTEM);
  return process;
}
