// The component update driver: one installation pass.
#pragma once

#include "install/component_job.h"
#include "install/package_link.h"

// Runs one pass: checksum (unless forced), old OEM data removed, then either the
// hand-over to the packaged tool or the installation of the pass's components.
// Returns 0; -4 on a checksum mismatch; -1 when the executable's path cannot be read or
// a selected component's entry is absent (past the table or of length 0: nothing is
// erased or written for it); otherwise the failing step's status, or the packaged
// tool's status.
int UPDATE_InstallPass(ComponentJob* job, PackageLink* link);
