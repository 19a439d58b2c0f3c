// The console: the process's standard descriptors, the signals a lost console sends,
// and the console text of the log, given up once nobody can read it.
#pragma once

#include <cstddef>

// Gives every closed descriptor among 0, 1 and 2 to /dev/null (or, where /dev/null
// cannot be opened, to a descriptor that can be neither read nor written), so that no
// file opened later becomes standard input, output or error: a flash device opened as
// descriptor 1 would receive the console text. Run first, before anything is opened.
// Returns 0, or -1 when a standard descriptor stays closed.
int FUNC_KeepStandardDescriptors();

// Ignores SIGHUP and SIGPIPE for this process and, through exec, for every command it
// starts: a hung-up terminal or a closed console pipe must never end a tool that is
// between an erase and a write.
void FUNC_IgnoreConsoleSignals();

// Writes text to standard output (after what stdout still buffers) unless the console
// was given up. A write that fails with EPIPE or EIO (the reader or the terminal is gone)
// gives the console up: descriptor 1, and descriptor 2 when it is the same file, then
// lead to /dev/null, for this process and the commands it starts later. Returns 1 when
// this call gave the console up, else 0.
int FUNC_ConsoleWrite(const char* text, size_t length);
