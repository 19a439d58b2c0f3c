// Does a package's compatibility list name this board type?
#pragma once

// Entries of the list are compared over this many characters.
constexpr int BOARD_ENTRY_CHARS = 19;
// Entries after this many are ignored.
constexpr int BOARD_MAX_ENTRIES = 64;

// compat is the package's list (1792-byte region, ends at its first NUL or its last byte),
// split in place at each "$" the walk passes. Returns 0 compatible, -1 not.
int UPDATE_CheckBoard(char* compat, const char* board_type);
