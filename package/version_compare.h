// Public version texts: grammar and ordering.
#pragma once

// Parsed form of a public version text. Characters are copied as they stand (no digit
// check); absent sections read as "0".
struct ParsedVersion {
  char Type[6];   // type code, then the C section's three characters
  char Value[10]; // series digit, major, P value, L value, C value
  int C;          // 1 when a C section follows the major value or the P section
};

// Parses text (read at positions 0 to 16 at most; positions past its end read as NUL).
// Leaves out->C as the caller set it unless a C section sets it. Returns 1 valid, 0 invalid.
int VER_Parse(const char* text, ParsedVersion* out);

// 1 package newer (or either text ends in "T"), 0 equal or either text invalid, -1 a text
// missing, type codes differ, or package older.
int VER_Compare(const char* package, const char* installed);
