// Removals of fixed names under /tmp by a shell command ("rm -rf /tmp/oem"). A command
// that walks a tree by path can be led out of /tmp by a stranger who swaps a folder
// inside it for a link while it runs; the door (base/tmp_file.h) walks it by descriptor
// and never follows a link, so it goes first and the command finds nothing of anyone's.
#pragma once

// Runs command through the shell (FUNC_RunShell) after clearing, through the door, every
// word of it that names a place under /tmp, and leaving an empty file of this process at
// each (in the sticky /tmp nobody else can replace it before the command runs); whatever
// is at those names afterwards is cleared again. Each such word must be a name of
// base/paths.h; a name inside a folder of the run (/tmp/oem/...) is cleared only while
// that folder is this process's own. Returns the command's status as FUNC_RunShell
// does, or -1 without running it when a word names no known place or a name cannot be
// cleared.
int FUNC_RunTmpRemoval(const char* command);
