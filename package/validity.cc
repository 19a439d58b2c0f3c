/*
 * Decides whether a package may be installed by holding its head against the installed version
 * file and the board type. The version file is read first and the head is split next; the board
 * check then comes before the version check, so the result code tells which test failed first.
 * Texts and checksum found on the way go out through versions and expected_crc even when the
 * answer is a refusal.
 */
#include "package/validity.h"

#include "base/paths.h"

#include <cstring>

#include "base/log.h"
#include "base/text.h"
#include "package/update_request.h"
#include "package/update_result.h"
#include "board/board_info.h"
#include "package/version_file.h"
#include "package/board_compat.h"
#include "package/head_text.h"
#include "package/package_reader.h"
#include "package/version_compare.h"

int UPDATE_CheckValidFrom(int force, HeadBuffer& head, char* compat, uint32_t* expected_crc,
                          const char* version_path, const char* board_type, VersionTexts* versions) {
  char pub[129] = {};
  char inner[129] = {};
  char date[129] = {};
  char time[129] = {};
  if (FUNC_ReadVersionFileAt(version_path, pub, inner, date, time) != 0) {
    UPDATE_LOG_ONLY("get Currentversion failed!\n");
    return RESULT_NOT_NEWER;
  }
  FUNC_CopyText(versions->InstalledPub, pub, sizeof versions->InstalledPub);
  FUNC_CopyText(versions->InstalledInner, inner, sizeof versions->InstalledInner);

  HeadFields fields;
  UPDATE_SplitHeadText(head, &fields);
  // Empty when the head has no third field.
  FUNC_CopyText(versions->PackagePub, fields.PubVersion, sizeof versions->PackagePub);
  if (fields.Count >= 4) {
    *expected_crc = fields.Crc;
    UPDATE_LOG_ONLY("crcSum:%s, *puCrcNum:%u\n", FUNC_Printable(fields.CrcSum).Text, *expected_crc);
  }

  char board[128];
  if (board_type != nullptr) {
    FUNC_CopyText(board, board_type, sizeof board);
  } else {
    // Gives the buffer a defined text before FUNC_ReadBoardType gets it.
    FUNC_CopyText(board, "Unknown", sizeof board);
    FUNC_ReadBoardType(board);
  }
  if (UPDATE_CheckBoard(compat, board) != 0) return RESULT_WRONG_BOARD;
  // Force skips the version comparison only: an unreadable version file or a wrong board has
  // already returned above.
  if (force == 1) return 0;

  UPDATE_LOG_ONLY(
      "BoardType:%s, \nLocal InnerVersion: %s, \nImage InnerVersion: %s, \nLocal PubVersion: %s, "
      "\nImage PubVersion: %s\n",
      FUNC_Printable(board).Text, FUNC_Printable(inner).Text, FUNC_Printable(fields.InnerVersion).Text,
      FUNC_Printable(pub).Text, FUNC_Printable(fields.PubVersion).Text);
  // Equal versions and texts that do not parse give 0, differing type codes give -1, and both end
  // in RESULT_NOT_NEWER.
  if (VER_Compare(fields.PubVersion, pub) > 0) return 0;
  UPDATE_LOG("Local version bigger than or equal as update version, not need update!\n");
  return RESULT_NOT_NEWER;
}

int UPDATE_CheckValid(int force, HeadBuffer& head, char* compat, uint32_t* expected_crc, VersionTexts* versions) {
  return UPDATE_CheckValidFrom(force, head, compat, expected_crc, PATH_VERSION_FILE, nullptr, versions);
}
