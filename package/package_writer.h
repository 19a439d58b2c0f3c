// Building update packages (the package tool, tests and the emulated device use it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One sub-image: its table position, its name in the table, where it goes in flash, and
// its bytes, read from SourcePath or, when that is empty, taken from Data.
struct PackageItem {
  int Position = 0;
  std::string Name;
  uint32_t FlashOffset = 0;
  std::string SourcePath;
  std::string Data;
};

struct PackagePlan {
  std::string InnerVersion;
  std::string Reserved;  // the head's second field, carried but not interpreted
  std::string PubVersion;
  std::vector<std::string> Boards;  // the compatibility list
  std::vector<PackageItem> Items;
};

// Checks that plan fits the format the update tool reads: versions and board types fit
// their fields and hold no "$", at most 14 positions, each used once, names fit 127
// characters. Returns 0, or -1 with a one-line reason in *error.
int PKG_CheckPlan(const PackagePlan& plan, std::string* error);

// Writes the package to path: payload from offset 4096 in table order, the table (count =
// highest position + 1; unused positions are empty entries), the head text with the
// computed checksum as its fourth field. Returns 0 with *crc set, or -1 with *error.
int PKG_WritePackage(const PackagePlan& plan, const char* path, uint32_t* crc, std::string* error);

// The same into the open file out (emptied first, left open): a build that made its
// file writes through the descriptor, never again through a name. Returns 0 with *crc
// set, or -1 with *error (what was written stays; the caller removes the file).
int PKG_WritePackageTo(const PackagePlan& plan, int out, uint32_t* crc, std::string* error);
