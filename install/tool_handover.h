// A pass that hands the installation over to the tool carried in the package.
#pragma once

#include "install/component_job.h"
#include "install/package_link.h"
#include "package/package_reader.h"

// Takes the packaged tool (the plan's tool entry, with its digest) out of the package, gives the package a second
// name in its directory (a copy in "/tmp" first when the package is not in RAM) and runs
// the tool on the pass's components. A forced run tests the checksum first, since code
// from the package runs only from a package whose checksum holds. Returns 0; -4 on a
// checksum mismatch; -1 when the package path cannot be quoted or does not end in
// "Program.bin"; otherwise the failing step's or the tool's status. Sets link->Linked
// when it made the second name.
int UPDATE_HandOverToPackagedTool(ComponentJob* job, PackageLink* link, const PlanCopy& tool);
