// The operator's confirmation before a boot loader is rewritten.
#pragma once

#include <cstdio>

// Longest answer that counts; the answer buffer holds it plus its NUL.
constexpr int ANSWER_MAX = 511;
constexpr int ANSWER_BUFFER_SIZE = 1024;
// Most bytes read for one answer: room for every counted character with an editing key
// sequence each. Input that runs on without a carriage return (a stream piped in) ends
// the reading there instead of being read byte by byte for as long as it lasts.
constexpr int ANSWER_INPUT_MAX = 4 * (ANSWER_MAX + 1);

// Prints the warning and the question, reads one line in raw mode from standard input
// and restores the terminal. Standard input that is not a terminal (a pipe, a file) is
// read with the same line editor; the failed mode changes are logged. Returns 0 when
// the answer is exactly "yes" or "y", -1 otherwise; also -1 when the input ends or
// cannot be read before a carriage return (/dev/null or a closed stdin decline at once)
// and when the line grows too long (see UPDATE_ReadConsoleLine).
int UPDATE_Confirm();
// Same with keys from in_fd and the prompt and echo on out.
int UPDATE_ConfirmOn(int in_fd, FILE* out);

// The line editor: reads bytes from standard input until a carriage return, echoing on
// standard output, and leaves the text NUL-terminated in buffer (at least ANSWER_MAX + 1
// bytes). Returns 0 at the carriage return; -1 at end of input or a read error, at a
// character past ANSWER_MAX (no answer that long is a yes) and after ANSWER_INPUT_MAX
// bytes without a carriage return. On -1 buffer holds the text typed so far and nothing
// after the byte that ended the reading has been read.
int UPDATE_ReadConsoleLine(char* buffer);
int UPDATE_ReadConsoleLineFrom(int in_fd, FILE* out, char* buffer);

// The last answer read by UPDATE_Confirm (empty before the first prompt).
const char* UPDATE_LastAnswer();

// Puts back the terminal settings of a prompt that is still reading (its thread may be
// blocked when the session ends). Does nothing when no prompt is active.
void UPDATE_RestoreConsole();
