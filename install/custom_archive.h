// Safety check of an OEM customization archive before the platform's unzip unpacks it.
#pragma once

#include <cstddef>
#include <cstdint>

// How many members of a checked archive lie under "oem/" (the folder itself included)
// and how many elsewhere (a "__MACOSX/" folder, a readme: left in the archive), and what
// the "oem/" members take in a RAM file system once unpacked: the sizes the archive
// states, each rounded up to whole 4 KiB pages (a folder takes one).
struct CustomArchiveMembers {
  unsigned Oem;
  unsigned Other;
  uint64_t OemBytes;
};

// Most bytes the "oem/" members may unpack to: the customization data is a few text
// files, a boot logo and a resource archive.
constexpr uint64_t CUSTOM_UNPACKED_LIMIT = 32ull << 20;

// Checks the zip archive at path member by member, reading both the central directory
// and each member's local header. Returns 0 when every member is a regular file or a
// folder with a plain relative name (printable, no backslash, no empty, "." or ".."
// part, so no leading "/"), none is encrypted or carries a second path, names are
// unique, local and central names agree, and the members follow one another from
// offset 0 up to the central directory (so a streaming unzip sees exactly these
// members). Returns -1 otherwise, with the reason in *reason. Fills *members (when not
// nullptr) on success. Sizes are not bounded here: see UPDATE_CustomArchiveRoom
// (install/oem_custom.h).
int UPDATE_CheckCustomArchive(const char* path, const char** reason, CustomArchiveMembers* members = nullptr);
// Same for an archive held in memory (fuzzing).
int UPDATE_CheckCustomArchiveData(const uint8_t* data, size_t size, const char** reason,
                                  CustomArchiveMembers* members = nullptr);
