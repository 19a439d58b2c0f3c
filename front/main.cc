#include "base/console.h"
#include "front/entry.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor would be taken by the first
  // file opened (the log, a flash device), which would then receive the console text or
  // be read as the operator's answer.
  if (FUNC_KeepStandardDescriptors() != 0) return -1;
  FUNC_IgnoreConsoleSignals();
  // A console that takes no text (a stopped terminal, a pipe nobody reads) must not hold
  // a printf, and with it the session's watch, its failure report or the reboot.
  FUNC_RouteStdoutToConsole();
  return UPDATE_Main(argc, argv);
}
