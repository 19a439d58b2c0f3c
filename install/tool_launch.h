// Running the packaged tool: the parameter words of a component run and the launch.
#pragma once

#include <cstdint>

// Size of a parameter text.
constexpr int TOOL_PARAMS_SIZE = 512;

// Appends the hand-over word of a single component bit, "all " for exactly COMP_ALL, and
// for any other mask "all " when exact is 0, nothing when exact is 1. text: 512 bytes.
void UPDATE_AppendComponents(uint32_t mask, int exact, char* text);
// Appends " -f" when force is 1, then " -r" when reboot is 1, else " -w".
void UPDATE_AppendModes(int force, int reboot, char* text);
// Makes "/tmp/busybox" executable and runs "/tmp/busybox update -local DIR WORDS... -loop"
// without a shell, each word of params one argument. Returns 0 or the tool's non-zero
// status (-1 when it was killed by a signal).
int UPDATE_LaunchTool(const char* dir, const char* params);
