// The board's own description of itself under /proc.
#pragma once

// First line of "cat /proc/board_type" / "cat /proc/uboot_rev" without its last
// character, into out (128 bytes). Returns 0, or -1 leaving "Unknown".
int FUNC_ReadBoardType(char* out);
int FUNC_ReadUbootRev(char* out);
