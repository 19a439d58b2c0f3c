// Shell helpers shared by every stage.
#pragma once

#include <cstddef>

// Runs the command through /bin/sh and waits for it. Returns 0 when the shell's status
// is 0, the exit code (1..255) when it exited with another code, -1 when the shell could
// not run or the command was ended by a signal.
int FUNC_RunShell(const char* command);

// The same, with the command's standard error read by this process and logged (record
// only) line by line with its control bytes escaped (FUNC_PrintableBytes): what a client
// prints of a server's reply cannot put raw control bytes in the log.
int FUNC_RunShellErrorsLogged(const char* command);

// Stops the device's services ("killall daemon core boardagent", result ignored), then
// waits until none of them runs any more, one second at most (logged when one still
// runs then). Sets the services-stopped flag first.
void FUNC_StopServices();
// 1 once FUNC_StopServices has run in this process.
int FUNC_ServicesStopped();

// Quotes text as one shell word ('...' with embedded quotes escaped) into out (capacity
// size). Returns 0, or -1 when the quoted word does not fit (out is then empty).
int FUNC_ShellQuote(const char* text, char* out, unsigned long size);

// Writes text as one shell word into out (capacity size): unchanged when it holds only
// characters the shell takes literally (so a plain path reads as itself in a logged
// command), else quoted as FUNC_ShellQuote does. Returns 0, or -1 when it does not fit
// (out is then empty).
int FUNC_ShellWord(const char* text, char* out, unsigned long size);

// 1 when a process listed under proc_root ("/proc") runs one of names (count of them) by
// its command name, zombies aside; else 0 (also when proc_root cannot be read).
int FUNC_AnyProcessRuns(const char* proc_root, const char* const* names, size_t count);
// Waits (polling every 10 ms) until FUNC_AnyProcessRuns gives 0, ms at most. Returns 0
// when none runs, -1 after ms.
int FUNC_WaitProcessesGone(const char* proc_root, const char* const* names, size_t count, unsigned ms);
