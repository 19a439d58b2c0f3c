// Splitting an update into installation passes, and the package's second name.
#pragma once

#include "install/component_job.h"

// Completes the pass mask (full pass limited to the board; hand-over bit of a first-stage
// run), runs the component driver, then renames a link it made back to the package.
// Returns the driver's result.
int UPDATE_RunPass(ComponentJob* job);

// Hard link LinkPath -> TargetPath. 0, or -1 (logged).
int UPDATE_LinkPackage(PackageLink* link);

