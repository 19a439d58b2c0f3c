/*
 * Copies, appends and escapes text within fixed bounds. Escaping and the control check both step
 * through the bytes with NextUnit, which takes a whole UTF-8 sequence or a single byte, so they
 * share one idea of what a control is.
 */
#include <cstring>

#include "base/text.h"

void FUNC_CopyText(char* dst, const char* src, unsigned long size) {
  if (size == 0) return;
  if (src == nullptr) {
    dst[0] = '\0';
    return;
  }
  size_t n = strnlen(src, size - 1);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

int FUNC_AppendText(char* dst, const char* src, unsigned long size) {
  size_t used = strnlen(dst, size);
  // Without a NUL inside size (or with size 0) dst is left untouched, and the subtraction below
  // cannot wrap.
  if (used >= size) return -1;
  size_t room = size - 1 - used;
  size_t n = strlen(src);
  size_t take = n < room ? n : room;
  memcpy(dst + used, src, take);
  dst[used + take] = '\0';
  return take == n ? 0 : -1;
}

namespace {

// The length of the UTF-8 sequence that starts at text (at most left bytes), or 0 when
// none does.
size_t Utf8Length(const unsigned char* text, size_t left) {
  const unsigned char lead = text[0];
  size_t length = 0;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
  }
  // A sequence cut off by the end of the text counts as none, which also keeps the loop below
  // within left.
  if (length == 0 || length > left) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xc0) != 0x80) return 0;
  }
  return length;
}

// How many bytes at text form one unit, and whether that unit is a control.
size_t NextUnit(const unsigned char* text, size_t left, bool* control) {
  const unsigned char byte = text[0];
  if (byte < 0x80) {
    *control = byte < 0x20 || byte == 0x7f;
    return 1;
  }
  const size_t length = Utf8Length(text, left);
  // A byte outside any sequence stands alone: 0x9b is a control, 0xe9 passes unchanged.
  if (length == 0) {
    *control = byte <= 0x9f;  // a raw C1 byte
    return 1;
  }
  *control = byte == 0xc2 && text[1] <= 0x9f;  // U+0080..U+009F
  return length;
}

}  // namespace

PrintableText FUNC_PrintableBytes(const char* text, unsigned long length) {
  PrintableText out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  // With this cap the worst case, four characters for each of 2048 bytes, fills 8192 and leaves
  // room for the NUL.
  if (length > PRINTABLE_SOURCE_BYTES) length = PRINTABLE_SOURCE_BYTES;
  size_t used = 0;
  for (size_t i = 0; i < length;) {
    bool control = false;
    const size_t unit = NextUnit(bytes + i, length - i, &control);
    // A control is escaped with all its bytes: c2 9b becomes the eight characters \xc2\x9b.
    for (size_t k = 0; k < unit; ++k) {
      if (control) {
        static const char kHex[] = "0123456789abcdef";
        out.Text[used++] = '\\';
        out.Text[used++] = 'x';
        out.Text[used++] = kHex[bytes[i + k] >> 4];
        out.Text[used++] = kHex[bytes[i + k] & 0xf];
      } else {
        out.Text[used++] = static_cast<char>(bytes[i + k]);
      }
    }
    i += unit;
  }
  out.Text[used] = '\0';
  return out;
}

PrintableText FUNC_Printable(const char* text) {
  if (text == nullptr) return FUNC_PrintableBytes("", 0);
  // The bounded scan stops at the cap, so a longer text is not read to its end.
  return FUNC_PrintableBytes(text, strnlen(text, PRINTABLE_SOURCE_BYTES));
}

int FUNC_HasControlBytes(const char* text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  const size_t length = strlen(text);
  for (size_t i = 0; i < length;) {
    bool control = false;
    // A unit is at least one byte long, so the loop always advances.
    i += NextUnit(bytes + i, length - i, &control);
    if (control) return 1;
  }
  return 0;
}
