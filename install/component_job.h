// What the worker hands to the installation.
#pragma once

#include <cstdint>

#include "package/update_request.h"
#include "package/package_reader.h"
#include "package/validity.h"
#include "package/verify_pass.h"

struct ComponentJob {
  UpdateRequest* Request;
  uint32_t Mask;              // ComponentId bits of this pass
  const char* Name;           // "All.bin" for the full pass, else the component's file name
  const char* PackagePath;    // at most 511 characters
  SubImageTable* SubImages;   // owned by the worker; carries its count
  uint32_t ExpectedCrc;
  const VersionTexts* Versions;  // found by the validity check
  // The verification pass's digests: the package checksum each pass compares, and the
  // region digests every write is read back against. The package is not read again to
  // check it.
  const PackageDigests* Digests;
};

// Runs the installation passes for job. Returns 0 when every pass succeeded, else the
// first failing pass's result.
int UPDATE_InstallComponents(ComponentJob* job);
