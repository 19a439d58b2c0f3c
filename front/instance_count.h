// Counting the running instances of a program.
#pragma once

// Where pidof's answer is kept between the two commands.

// Number of running processes that pidof finds for name (the caller included), or -1
// when the count cannot be read (no process found also reads as -1).
int FUNC_CountPid(const char* name);
