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
  if (used >= size) return -1;
  size_t room = size - 1 - used;
  size_t n = strlen(src);
  size_t take = n < room ? n : room;
  memcpy(dst + used, src, take);
  dst[used + take] = '\0';
  return take == n ? 0 : -1;
}
