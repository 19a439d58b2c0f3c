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

// Makes the standard output stream write through the console writer below, so that a
// printf waits for a console that takes no text no longer than FUNC_ConsoleWrite does.
// Run at start, before other threads. Returns 0, or -1 when standard output stays as
// it was.
int FUNC_RouteStdoutToConsole();

// Writes text to standard output (after what stdout still buffers) unless the console
// was given up. A terminal or a pipe is written through a non-blocking description of
// its own (descriptor 1 keeps its flags, which the parent and the commands started
// share): a write waits at most about a second for room, and after one that did not
// get it, text is dropped until the console takes text again. A write that fails with
// EPIPE or EIO (the reader or the terminal is gone) gives the console up: descriptor 1,
// and descriptor 2 when it is the same file, then lead to /dev/null, for this process
// and the commands it starts later. Returns 1 when this call gave the console up, 2 the
// first time a call sees that text is being dropped since the console last took text,
// else 0.
int FUNC_ConsoleWrite(const char* text, size_t length);
