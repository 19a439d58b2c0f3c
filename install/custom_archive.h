// Safety check of an OEM customization archive before the platform's unzip unpacks it.
#pragma once

#include <cstddef>
#include <cstdint>

// Checks the zip archive at path member by member, reading both the central directory
// and each member's local header. Returns 0 when every member is a regular file or a
// folder whose name lies under "oem/" without "..", a leading "/", a backslash or
// control characters, none is encrypted, names are unique, local and central names agree, and the members
// follow one another from offset 0 up to the central directory (so a streaming unzip
// sees exactly these members). Returns -1 otherwise, with the reason in *reason.
int UPDATE_CheckCustomArchive(const char* path, const char** reason);
// Same for an archive held in memory (fuzzing).
int UPDATE_CheckCustomArchiveData(const uint8_t* data, size_t size, const char** reason);
