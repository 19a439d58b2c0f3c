// Taking the packaged update tool out of the package.
#pragma once

#include "package/package_reader.h"

// The installed tool that "/tmp/busybox" may be a link to.

// Extracts the entry into "/tmp/busybox" (into "/tmp/update" when "/tmp/busybox" is a
// link to it; no other link is followed). The tool is written under a temporary name and
// moved into place only when complete, so a failed extraction leaves the previous tool.
// Returns 0, or the extraction's non-zero result.
int UPDATE_ExtractTool(const SubImageEntry* entry, const char* package);
