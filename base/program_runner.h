// Running external programs without a shell.
#pragma once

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
