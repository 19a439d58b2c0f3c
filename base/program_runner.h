// Running external programs without a shell.
#pragma once

#include <sys/types.h>

// Splits command at runs of blanks and tabs (no quoting) and runs it with
// FUNC_RunProgram. Returns -1 when the command has 512 or more characters, more than 30
// words, no word at all, or a word of 64 or more characters; the error number when the
// argument memory cannot be allocated; else FUNC_RunProgram's result.
int FUNC_RunCmdLine(const char* command);

// Runs argv[0] (an absolute path; PATH is not searched) with the null-terminated argv
// and waits for it, riding out stops and continues. Returns the exit status (0..255;
// 1 when the program could not be executed), -1 when it was killed by a signal or
// waiting failed, or the negative fork result when no child could be created.
int FUNC_RunProgram(char* const argv[]);

// What a caller of FUNC_RunProgramWatched learns about its child.
struct ChildWatch {
  // Called once the child exists, with its process id.
  void (*Started)(pid_t pid, void* context);
  // Called when the child has ended but before it is reaped: until Ended returns, the
  // process id still names this child (a zombie) and no other process.
  void (*Ended)(pid_t pid, void* context);
  void* Context;
};

// FUNC_RunProgram, with the child leading a process group of its own (id: its process
// id), telling watch when the child starts and ends, so that another thread may signal
// the child, or its whole group with what it started, meanwhile. When this process is
// the foreground of the terminal on standard input, the child's group is made the
// foreground while it runs (its prompts read the terminal) and this process takes the
// terminal back afterwards; a child ended there by SIGINT (the interrupt key) then
// ends this process by SIGINT as well. Waits for the child's end only (its stops and
// continues are not logged). Same results as FUNC_RunProgram.
int FUNC_RunProgramWatched(char* const argv[], const ChildWatch& watch);
