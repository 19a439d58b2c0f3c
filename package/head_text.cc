/*
 * Cuts the head text into fields in one pass, with Count serving as both the index of the current
 * field and the running total. Fields after the fourth are counted but not stored.
 */
#include "package/head_text.h"

#include <cstdlib>
#include <cstring>

#include "package/package_reader.h"

namespace {

// Copies at most limit characters of [begin, end) and terminates the copy.
void CopyField(char* dst, const char* begin, const char* end, size_t limit) {
  size_t n = static_cast<size_t>(end - begin);
  if (n > limit) n = limit;
  memcpy(dst, begin, n);
  dst[n] = '\0';
}

}  // namespace

void UPDATE_SplitHeadText(HeadBuffer& head, HeadFields* out) {
  // Fields the head lacks stay empty strings, and Crc stays 0.
  memset(out, 0, sizeof *out);
  const size_t len = strnlen(head, HEAD_TEXT_SIZE);
  head[len] = '\0';
  char* const end = head + len;
  char* cur = head;
  while (cur != nullptr) {
    char* sep = static_cast<char*>(memchr(cur, '$', static_cast<size_t>(end - cur)));
    char* field_end = sep != nullptr ? sep : end;
    if (sep != nullptr) *sep = '\0';
    switch (out->Count) {
      case 0: CopyField(out->InnerVersion, cur, field_end, HEAD_INNER_CHARS); break;
      case 1: CopyField(out->Second, cur, field_end, HEAD_SECOND_CHARS); break;
      case 2: CopyField(out->PubVersion, cur, field_end, HEAD_PUB_CHARS); break;
      case 3: {
        CopyField(out->CrcSum, cur, field_end, HEAD_CRC_CHARS);
        // 16 characters always fit a signed 64-bit number; the low 32 bits are the sum.
        long long value = strtoll(out->CrcSum, nullptr, 10);
        // The cast keeps the low half, so "-1" and "4294967295" both give 0xFFFFFFFF.
        out->Crc = static_cast<uint32_t>(static_cast<unsigned long long>(value));
        break;
      }
      default: break;
    }
    ++out->Count;
    // After a trailing "$" cur equals end, which adds one empty field: "a$b$" gives Count 3.
    cur = sep != nullptr ? sep + 1 : nullptr;
  }
}
