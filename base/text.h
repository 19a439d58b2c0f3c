// Bounded text copies into fixed-size fields.
#pragma once

// Copies at most size - 1 characters of src into dst and NUL-terminates it.
// A null src gives an empty text. Used for every fixed-size text field.
void FUNC_CopyText(char* dst, const char* src, unsigned long size);

// Appends src to the NUL-terminated text in dst (capacity size), cutting what does not fit.
// Returns 0 if all of src fitted, -1 if it was cut.
int FUNC_AppendText(char* dst, const char* src, unsigned long size);

// Text from a package or a server, made safe to print: every control byte (C0, DEL, and
// C1, as a raw byte or as the two bytes of its UTF-8 form) shown as "\xNN", so that it
// cannot move the cursor, retitle a window or clear a terminal. Other bytes, UTF-8 text
// included, stay as they are. At most PRINTABLE_SOURCE_BYTES of the source are shown
// (each escaped byte takes four; the bound is a package's head text and board list
// together); the rest is cut.
constexpr unsigned long PRINTABLE_SOURCE_BYTES = 2048;
struct PrintableText {
  char Text[PRINTABLE_SOURCE_BYTES * 4 + 1];
};
PrintableText FUNC_Printable(const char* text);
// The same for length bytes at text, NUL or not.
PrintableText FUNC_PrintableBytes(const char* text, unsigned long length);

// 1 when text holds a byte that FUNC_Printable escapes, else 0.
int FUNC_HasControlBytes(const char* text);
