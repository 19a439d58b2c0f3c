// The tool that the flash commands run, put in place before an installation writes.
#pragma once

#include <cstdint>

// Makes sure a tool for the flash commands lies at "/tmp/busybox": a link to "/tmp/update"
// when that exists, else a copy of this program. Returns 0, -1 when this program's path
// cannot be read or quoted, or the command's status.
int UPDATE_PlaceUpdateTool();

// The bytes UPDATE_PlaceUpdateTool would copy into /tmp now: 0 when the tool is in place
// or a link will do, else this program's size.
uint64_t UPDATE_ToolCopyBytes();
