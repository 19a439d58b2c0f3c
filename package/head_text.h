// The package head text: "$"-separated fields inner version, (unused), public version,
// crcSum, each cut to its width.
#pragma once

#include <cstdint>

#include "package/package_reader.h"

constexpr int HEAD_INNER_CHARS = 128;
constexpr int HEAD_SECOND_CHARS = 32;
constexpr int HEAD_PUB_CHARS = 128;
constexpr int HEAD_CRC_CHARS = 16;

struct HeadFields {
  int Count;  // fields found (1 for a head without "$")
  char InnerVersion[HEAD_INNER_CHARS + 1];
  char Second[HEAD_SECOND_CHARS + 1];
  char PubVersion[HEAD_PUB_CHARS + 1];
  char CrcSum[HEAD_CRC_CHARS + 1];
  uint32_t Crc;  // low 32 bits of CrcSum as a signed decimal; valid when Count >= 4
};

// Splits the 256-byte head region in place (every "$" becomes a NUL) into out. The text
// ends at the first NUL or after the region's last byte (the buffer's extra byte becomes
// its NUL). Never fails.
void UPDATE_SplitHeadText(HeadBuffer& head, HeadFields* out);
