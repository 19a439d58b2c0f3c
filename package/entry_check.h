// Whether the sub-image entries a run will use lie inside the package file. The table is
// not covered by the checksum, so an entry is believed only once it has been held
// against the file: every byte a write or an extraction reads must be a payload byte.
#pragma once

#include <cstdint>

#include "package/package_reader.h"

enum EntryFault {
  ENTRY_OK = 0,
  ENTRY_NOT_IN_TABLE,  // index at or past the table's count
  ENTRY_NO_LENGTH,     // length 0, or 2 GiB or more (negative as read)
  ENTRY_IN_HEADER,     // offset below 4096
  ENTRY_FAR_OFFSET,    // offset of 2 GiB or more (negative as read)
  ENTRY_PAST_END,      // offset + length beyond the end of the file
};

// The first rule the entry breaks for a package of file_size bytes, or ENTRY_OK. The sum
// is taken in 64 bits, so it never wraps.
EntryFault UPDATE_EntryFault(const SubImageEntry& entry, int64_t file_size);
// What a fault means, for messages ("the offset lies in the header area", ...).
const char* UPDATE_EntryFaultText(EntryFault fault);

// Holds the entries at indices[0..count) of table against the file at path. The first
// entry that does not lie inside the file is logged with its index, name, offset, length
// and the file's size. Returns 0 when all lie inside, -1 otherwise (also when the file
// cannot be queried).
int UPDATE_CheckEntries(const char* path, const SubImageTable* table, const int* indices, int count);
