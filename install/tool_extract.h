// Taking the packaged update tool out of the package.
#pragma once

#include "package/package_reader.h"
#include "package/verify_pass.h"

// Extracts the entry into "/tmp/busybox" (into "/tmp/update" when "/tmp/busybox" is a
// link to it; no other link is followed). The tool is written under a temporary name and
// moved into place only when complete and equal to digest (the entry's region from the
// verification pass), so a failed extraction leaves the previous tool and bytes changed
// after the check never run. Returns 0, or the extraction's non-zero result.
int UPDATE_ExtractTool(const SubImageEntry* entry, const char* package, const RegionDigest* digest);
