// What the worker hands to the installation.
#pragma once

#include <cstdint>

#include "package/update_request.h"
#include "package/package_reader.h"
#include "package/validity.h"
#include "package/verify_pass.h"
#include "install/write_plan.h"

struct ComponentJob {
  UpdateRequest* Request;
  uint32_t Mask;              // ComponentId bits of this pass
  const char* Name;           // "All.bin" for the full pass, else the component's file name
  const char* PackagePath;    // at most 511 characters
  // The run's write plan: each step's entry, target and region digest, checked before
  // the first pass. Owned by the worker, as the table it points into.
  const WritePlan* Plan;
  uint32_t ExpectedCrc;
  const VersionTexts* Versions;  // found by the validity check
  // The verification pass's digests: the package checksum each pass compares (the
  // plan's steps carry their regions'). The package is not read again to check it.
  const PackageDigests* Digests;
};

// Runs the installation passes for job. Returns 0 when every pass succeeded, else the
// first failing pass's result.
int UPDATE_InstallComponents(ComponentJob* job);
