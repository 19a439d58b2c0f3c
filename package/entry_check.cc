/*
 * Judges sub-image entries against the package's real size before they are used.
 * UPDATE_CheckEntries takes the size once with stat, then tests the requested entries in order and
 * stops at the first fault, so later indices go unreported. UPDATE_EntryFault is plain arithmetic
 * on one entry, and UPDATE_EntryFaultText words its result for the log.
 */
#include "package/entry_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/log.h"
#include "base/text.h"

EntryFault UPDATE_EntryFault(const SubImageEntry& entry, int64_t file_size) {
  if (entry.FileLength <= 0) return ENTRY_NO_LENGTH;
  // This test has to come before the header test: a negative offset is also below
  // PACKAGE_HEADER_SIZE and would otherwise be reported as ENTRY_IN_HEADER.
  if (entry.FileOffset < 0) return ENTRY_FAR_OFFSET;
  if (entry.FileOffset < PACKAGE_HEADER_SIZE) return ENTRY_IN_HEADER;
  // Ending exactly at the end of the file is allowed: in a 10000-byte file, offset 4096 with
  // length 5904 passes and length 5905 does not.
  if (int64_t{entry.FileOffset} + int64_t{entry.FileLength} > file_size) return ENTRY_PAST_END;
  return ENTRY_OK;
}

const char* UPDATE_EntryFaultText(EntryFault fault) {
  switch (fault) {
    case ENTRY_OK: return "inside the file";
    case ENTRY_NOT_IN_TABLE: return "not in the table";
    case ENTRY_NO_LENGTH: return "the length is not above 0";
    case ENTRY_IN_HEADER: return "the offset lies in the header area";
    case ENTRY_FAR_OFFSET: return "the offset is 2 GiB or more";
    case ENTRY_PAST_END: return "it ends past the end of the file";
  }
  return "unknown fault";
}

int UPDATE_CheckEntries(const char* path, const SubImageTable* table, const int* indices, int count) {
  struct stat st;
  if (stat(path, &st) != 0) {
    UPDATE_LOG("update check sub images of %s failed: %s\n", path, strerror(errno));
    return -1;
  }
  const uint32_t entries = table != nullptr ? table->Count : 0;
  for (int i = 0; i < count; ++i) {
    const int index = indices[i];
    const SubImageEntry* entry = UPDATE_SubImageAt(table, index);
    if (entry == nullptr) {
      UPDATE_LOG("sub image %d refused: %s (%u entries).\n", index, UPDATE_EntryFaultText(ENTRY_NOT_IN_TABLE),
                 entries);
      return -1;
    }
    const EntryFault fault = UPDATE_EntryFault(*entry, st.st_size);
    if (fault != ENTRY_OK) {
      UPDATE_LOG("sub image %d (%s) refused: FileOffset %d (0x%08x), FileLength %d (0x%08x), package %lld bytes: %s.\n",
                 index, FUNC_Printable(entry->FileName).Text, entry->FileOffset, static_cast<uint32_t>(entry->FileOffset),
                 entry->FileLength, static_cast<uint32_t>(entry->FileLength), static_cast<long long>(st.st_size),
                 UPDATE_EntryFaultText(fault));
      return -1;
    }
  }
  return 0;
}
