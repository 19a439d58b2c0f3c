/*
 * Walks a "$"-separated list in place, comparing one entry at a time with the board type until one
 * matches, the list ends or the entry limit is reached.
 */
#include "package/board_compat.h"

#include <cstring>

#include "base/log.h"
#include "package/package_reader.h"
#include "base/text.h"

int UPDATE_CheckBoard(char* compat, const char* board_type) {
  // The list region has no terminator of its own when it is full: never walk past it.
  char* const end = compat + strnlen(compat, COMPAT_LIST_SIZE);
  char* cur = compat;
  for (int counter = 0;; ++counter) {
    char* sep = static_cast<char*>(memchr(cur, '$', static_cast<size_t>(end - cur)));
    char* entry_end = sep != nullptr ? sep : end;
    // The separator becomes NUL for good, so a second call on the same buffer would see only the
    // first entry.
    if (sep != nullptr) *sep = '\0';
    char entry[BOARD_ENTRY_CHARS + 1];
    size_t n = static_cast<size_t>(entry_end - cur);
    // Longer entries are cut: names that agree in their first 19 characters count as equal.
    if (n > BOARD_ENTRY_CHARS) n = BOARD_ENTRY_CHARS;
    memcpy(entry, cur, n);
    entry[n] = '\0';
    UPDATE_LOG_ONLY("Get compatible board type: %s, pszBoardType: %s\n", FUNC_Printable(entry).Text,
                    FUNC_Printable(board_type).Text);
    if (strncmp(board_type, entry, BOARD_ENTRY_CHARS) == 0) {
      UPDATE_LOG_ONLY("Board Compatible\n");
      return 0;
    }
    if (sep == nullptr || counter >= BOARD_MAX_ENTRIES - 1) break;
    cur = sep + 1;
  }
  UPDATE_LOG("Board type is not compatible.\n");
  return -1;
}
