// The slave processor's kernel, program and boot loader images.
#pragma once

#include "install/component_job.h"

// Writes the slave images the pass asks for where the layout has their partitions,
// reporting 90 and 95. Returns 0, or the failing write's status.
int UPDATE_LoadSlave(ComponentJob* job);
