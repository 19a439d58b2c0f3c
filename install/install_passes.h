// Splitting an update into installation passes.
#pragma once

#include "install/component_job.h"

// Completes the pass mask (full pass limited to the board; hand-over bit of a first-stage
// run), runs the component driver, then renames a link it made back to the package.
// Returns the driver's result, or RESULT_FAILED without running it once the session has
// given the run up.
int UPDATE_RunPass(ComponentJob* job);
