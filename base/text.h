// Bounded text copies into fixed-size fields.
#pragma once

// Copies at most size - 1 characters of src into dst and NUL-terminates it.
// A null src gives an empty text. Used for every fixed-size text field.
void FUNC_CopyText(char* dst, const char* src, unsigned long size);

// Appends src to the NUL-terminated text in dst (capacity size), cutting what does not fit.
// Returns 0 if all of src fitted, -1 if it was cut.
int FUNC_AppendText(char* dst, const char* src, unsigned long size);
