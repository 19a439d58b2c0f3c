// Shell helpers shared by every stage.
#pragma once

// Runs the command through /bin/sh and waits for it. Returns 0 when the shell's status
// is 0, the exit code (1..255) when it exited with another code, -1 when the shell could
// not run or the command was ended by a signal.
int FUNC_RunShell(const char* command);

// Stops the device's services ("killall daemon core boardagent", result ignored), then
// sleeps one second. Sets the services-stopped flag first.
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
