#include "package/validity.h"

#include <cstdlib>
#include <cstring>

#include "front/log.h"
#include "front/update_request.h"
#include "front/version_report.h"
#include "package/board_compat.h"
#include "package/package_reader.h"
#include "package/version_compare.h"

char PackagePubVersion[129];
char InstalledPubVersion[129];
char InstalledInnerVersion[129];

namespace {

constexpr size_t kVersionChars = 128;
constexpr size_t kSecondChars = 32;
constexpr size_t kCrcChars = 16;

// Copies at most limit characters of [begin, end) and terminates the copy.
void CopyField(char* dst, const char* begin, const char* end, size_t limit) {
  size_t n = static_cast<size_t>(end - begin);
  if (n > limit) n = limit;
  memcpy(dst, begin, n);
  dst[n] = '\0';
}

}  // namespace

int UPDATE_CheckValidFrom(int force, char* head, char* compat, uint32_t* expected_crc,
                          const char* version_path, const char* board_type) {
  char pub[129] = {};
  char inner[129] = {};
  char date[129] = {};
  char time[129] = {};
  if (FUNC_ReadVersionFileAt(version_path, pub, inner, date, time) != 0) {
    UPDATE_LOG_ONLY("get Currentversion failed!\n");
    return -2;
  }
  FUNC_CopyText(InstalledPubVersion, pub, sizeof InstalledPubVersion);
  FUNC_CopyText(InstalledInnerVersion, inner, sizeof InstalledInnerVersion);

  // Split the head region at every "$". A head that fills all 256 bytes has no NUL of
  // its own; its last byte is given up so that the first field always ends.
  size_t len = strnlen(head, HEAD_TEXT_SIZE);
  if (len == HEAD_TEXT_SIZE) head[--len] = '\0';
  char image_inner[129] = {};
  char second[kSecondChars + 1] = {};
  char image_pub[129] = {};
  char* const end = head + len;
  char* cur = head;
  for (int field = 0; cur != nullptr; ++field) {
    char* sep = static_cast<char*>(memchr(cur, '$', static_cast<size_t>(end - cur)));
    char* field_end = sep != nullptr ? sep : end;
    if (sep != nullptr) *sep = '\0';
    if (field == 0) {
      CopyField(image_inner, cur, field_end, kVersionChars);
    } else if (field == 1) {
      CopyField(second, cur, field_end, kSecondChars);
    } else if (field == 2) {
      CopyField(image_pub, cur, field_end, kVersionChars);
      FUNC_CopyText(PackagePubVersion, image_pub, sizeof PackagePubVersion);
    } else if (field == 3) {
      char crc_text[kCrcChars + 1];
      CopyField(crc_text, cur, field_end, kCrcChars);
      // 16 characters always fit a signed 64-bit number; the low 32 bits are the sum.
      long long value = strtoll(crc_text, nullptr, 10);
      *expected_crc = static_cast<uint32_t>(static_cast<unsigned long long>(value));
      UPDATE_LOG_ONLY("crcSum:%s, *puCrcNum:%u\n", crc_text, *expected_crc);
    }
    cur = sep != nullptr ? sep + 1 : nullptr;
  }

  char board[128];
  if (board_type != nullptr) {
    FUNC_CopyText(board, board_type, sizeof board);
  } else {
    FUNC_CopyText(board, "Unknown", sizeof board);
    FUNC_ReadBoardType(board);
  }
  if (UPDATE_CheckBoard(compat, board) != 0) return -3;
  if (force == 1) return 0;

  UPDATE_LOG_ONLY(
      "BoardType:%s, \nLocal InnerVersion: %s, \nImage InnerVersion: %s, \nLocal PubVersion: %s, "
      "\nImage PubVersion: %s\n",
      board, inner, image_inner, pub, image_pub);
  if (VER_Compare(image_pub, pub) > 0) return 0;
  UPDATE_LOG("Local version bigger than or equal as update version, not need update!\n");
  return -2;
}

int UPDATE_CheckValid(int force, char* head, char* compat, uint32_t* expected_crc) {
  return UPDATE_CheckValidFrom(force, head, compat, expected_crc, VERSION_FILE_PATH, nullptr);
}
